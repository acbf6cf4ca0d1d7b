/*
 * Exercises the two in-memory streams: an output stream that grows a vector and hands it over
 * through vector(), and an input stream reading a caller's bytes. Both must refuse a seek outside
 * their data by setting failbit.
 */
#include <utilh/memstream.h>
#include <utilh/vectorstream.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(VectorStream, GrowsAndHandsOverTheWrittenBytes)
{
    utilh::basic_ovectorstream<std::vector<char>> out;
    std::string const big(1000, 'x');
    out << "abc" << big;
    out.put('!');
    auto bytes = out.vector();
    // 3 bytes of "abc", 1000 of 'x' and the final '!' make 1004.
    ASSERT_EQ(bytes.size(), 1004u);
    EXPECT_EQ(std::string(bytes.data(), 3), "abc");
    EXPECT_EQ(bytes.back(), '!');
    EXPECT_TRUE(out.vector().empty()); // handed over, starts again
}

TEST(VectorStream, SeeksInsideTheWrittenRange)
{
    utilh::basic_ovectorstream<std::vector<char>> out;
    out.reserve(16);
    out << "hello world";
    out.seekp(0);
    out << "J";
    EXPECT_TRUE(out.good());
    out.seekp(0, std::ios_base::end);
    out << "!";
    auto bytes = out.vector();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "Jello world!");
    // vector() has just emptied the stream, so position 5 lies outside a written range of length
    // 0.
    out.seekp(5);
    EXPECT_TRUE(out.fail()); // beyond what was written
}

TEST(MemStream, ReadsAViewAndSeeksInsideIt)
{
    std::string const data("0123456789");
    utilh::imemstream in(data.data(), data.size());
    char c = 0;
    in.get(c);
    EXPECT_EQ(c, '0');
    in.seekg(-2, std::ios_base::end);
    std::string rest;
    in >> rest;
    EXPECT_EQ(rest, "89");
    // Extracting "89" ran into the end and set eofbit.
    in.clear();
    in.seekg(3);
    in.get(c);
    EXPECT_EQ(c, '3');
    in.seekg(11);
    EXPECT_TRUE(in.fail());

    utilh::imemstream empty(nullptr, 0);
    EXPECT_EQ(empty.get(), std::char_traits<char>::eof());
}
