#include <utilh/memstream.h>
#include <utilh/vectorstream.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(VectorStreamTest, GrowsSeeksInsideTheWrittenRangeAndHandsTheBytesOver)
{
    utilh::basic_ovectorstream<std::vector<char>> out;
    out.reserve(4);
    std::string big(1000, 'x');
    out << "head" << big;
    out.seekp(1);
    out << "EA";
    EXPECT_TRUE(out.good());
    out.seekp(2000);
    EXPECT_TRUE(out.fail());
    out.clear();
    out.seekp(0, std::ios_base::end);
    out << "!";
    std::vector<char> bytes = out.take();
    ASSERT_EQ(bytes.size(), 1005u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "hEAd");
    EXPECT_EQ(bytes.back(), '!');
    EXPECT_TRUE(out.take().empty());
}

TEST(MemStreamTest, ReadsInPlaceAndSeeksInsideTheRange)
{
    std::string const text = "abcdef";
    utilh::imemstream in(text.data(), text.size());
    char two[2];
    in.read(two, 2);
    EXPECT_EQ(std::string(two, 2), "ab");
    in.seekg(4);
    EXPECT_EQ(in.get(), 'e');
    in.seekg(-1, std::ios_base::end);
    EXPECT_EQ(in.get(), 'f');
    EXPECT_EQ(in.get(), std::char_traits<char>::eof());
    in.clear();
    in.seekg(7);
    EXPECT_TRUE(in.fail());
}
