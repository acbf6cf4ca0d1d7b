#include <arvolt/packager/PackageFormat.h>
#include <arvolt/packager/SampleDataCache.h>

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <stdexcept>
#include <streambuf>

namespace {

using namespace arvolt;

// Records whether it is held, so a test can see the callback run outside it.
class FlagMutex : public SimpleMutex
{
public:
    explicit FlagMutex(int& depth) : depth_(depth) {}
    void lock() override { ++depth_; }
    void unlock() override { --depth_; }

private:
    int& depth_;
};

// Fills its five bytes with the number of updates so far, so the first byte of a package shows
// whether update ran before binary.
class CountingHeader : public IPackageHeader
{
public:
    void update() override { ++updates; }
    std::vector<char> binary() const override
    {
        return std::vector<char>(size(), static_cast<char>(updates));
    }
    unsigned size() const override { return 5; }
    int updates = 0;
};

// Builds a type with one entry per code. The position goes into the initial count and the name, so
// {12, 12} gives "e0" with 0 and "e1" with 1, and swapped entries would show.
SampleTypeHelper typeRecord(std::string name, std::vector<std::uint8_t> types)
{
    SampleTypeHelper type;
    type.name = std::move(name);
    type.version = utils::Version(2, 3, 4);
    for (std::size_t i = 0; i < types.size(); ++i)
        type.entries.push_back({types[i], 0, static_cast<std::uint32_t>(i), "e" + std::to_string(i)});
    return type;
}

// Builds a sample with one entry per text. The text's length and 1 are the two factors whose
// product is the number of bytes the entry carries.
SampleDataHelper sampleRecord(std::int64_t time, std::vector<std::string> entries)
{
    SampleDataHelper sample;
    sample.utcTime = time;
    for (auto const& text : entries)
        sample.entries.push_back(
            {static_cast<std::uint32_t>(text.size()), 1, 12, {text.begin(), text.end()}});
    return sample;
}

struct Package
{
    Parcelwire_V0 header;
    SampleDataShapeHelper shapes;
    std::vector<SampleDataHelper> samples;
};

Package read(std::vector<char> const& bytes)
{
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    Package package;
    // The three calls share one stream, each going on where the last one stopped. toSamples also
    // needs the shapes, since it checks stream indexes against them.
    toHeader(in, package.header);
    toShapes(in, package.shapes);
    toSamples(in, package.shapes, package.samples);
    return package;
}

// A cache with two types and three streams, the header of a real package.
class CacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The cache's destructor deletes the mutex and the handlers, so the fixture frees none of
        // them.
        cache_.mutex = new FlagMutex(depth_);
        cache_.typeHandlers = {new TypeHandler(typeRecord("Lab.Text", {12, 12})),
                               new TypeHandler(typeRecord("Lab.Empty", {}))};
        // Each stream is bound to an existing type handler, so types are set first. Streams a, b
        // and c get the type indexes 0, 1 and 0.
        cache_.streamHandlers = {new StreamHandler("a", *cache_.typeHandlers[0]),
                                 new StreamHandler("b", *cache_.typeHandlers[1]),
                                 new StreamHandler("c", *cache_.typeHandlers[0])};
        Parcelwire_V0 header;
        header.senderEndpoint[0] = 0xAB;
        std::ostringstream out;
        fromHeader(header, out);
        headerBytes_ = out.str();
    }

    // Replaces the first five bytes of a package with the serialised record. The body must be a
    // non-empty package made while a CountingHeader was set; otherwise the cut would remove other
    // bytes or run past the end.
    std::vector<char> withHeader(std::vector<char> body) const
    {
        std::vector<char> bytes(headerBytes_.begin(), headerBytes_.end());
        bytes.insert(bytes.end(), body.begin() + 5, body.end()); // past the counting header
        return bytes;
    }

    // Declared before cache_ and so destroyed after it, because the cache's mutex and callback
    // refer to these counters.
    int depth_ = 0;
    int due_ = 0;
    SampleDataCache cache_{[this] {
        EXPECT_EQ(depth_, 0) << "the callback runs after the mutex is released";
        ++due_;
    }};
    std::string headerBytes_;
};

TEST_F(CacheTest, ReadingAPackageGivesBackWhatWasCached)
{
    auto* header = new CountingHeader;
    cache_.setPackageHeader(header);
    // The explicit length keeps the zero byte; without it the string would end after "a".
    std::string const zeros("a\0b", 3);
    // Edge values: a negative time, a sample without entries, an empty entry, and 70000 bytes,
    // more than a 16-bit length can hold.
    std::vector<SampleDataHelper> added{sampleRecord(-5, {"x", zeros}), sampleRecord(122192928000000000, {}),
                                        sampleRecord(7, {"", std::string(70000, 'z')})};
    // Added to the streams in reverse, so that a stream index can't be mistaken for the sample's
    // place in the cache.
    cache_.addSample(added[0], *cache_.streamHandlers[2]);
    cache_.addSample(added[1], *cache_.streamHandlers[1]);
    cache_.addSample(added[2], *cache_.streamHandlers[0]);
    EXPECT_EQ(added[0].streamIndex, 2);
    EXPECT_EQ(due_, 0);

    std::vector<char> bytes = cache_.createPackage();
    EXPECT_EQ(header->updates, 1);
    ASSERT_GT(bytes.size(), 5u);
    // The counting header holds 1 here only if it was updated before its bytes were taken.
    EXPECT_EQ(bytes[0], 1);
    Package package = read(withHeader(bytes));
    EXPECT_EQ(package.header.senderEndpoint[0], 0xAB);
    ASSERT_EQ(package.shapes.types.size(), 2u);
    EXPECT_EQ(package.shapes.types[0].name, "Lab.Text");
    EXPECT_EQ(package.shapes.types[0].version, utils::Version(2, 3, 4));
    ASSERT_EQ(package.shapes.types[0].entries.size(), 2u);
    EXPECT_EQ(package.shapes.types[0].entries[1].name, "e1");
    EXPECT_EQ(package.shapes.types[0].entries[1].initialCount, 1u);
    EXPECT_EQ(package.shapes.types[0].entries[1].type, 12);
    ASSERT_EQ(package.shapes.streams.size(), 3u);
    EXPECT_EQ(package.shapes.streams[2].name, "c");
    EXPECT_EQ(package.shapes.streams[2].typeIndex, 0);
    EXPECT_EQ(package.shapes.streams[1].typeIndex, 1);
    ASSERT_EQ(package.samples.size(), 3u);
    for (std::size_t i = 0; i < added.size(); ++i) {
        EXPECT_EQ(package.samples[i].streamIndex, added[i].streamIndex);
        EXPECT_EQ(package.samples[i].utcTime, added[i].utcTime);
        // Stops the test on a mismatch, because the loop below indexes both lists by the size of
        // one.
        ASSERT_EQ(package.samples[i].entries.size(), added[i].entries.size());
        for (std::size_t e = 0; e < added[i].entries.size(); ++e) {
            EXPECT_EQ(package.samples[i].entries[e].count, added[i].entries[e].count);
            EXPECT_EQ(package.samples[i].entries[e].size, added[i].entries[e].size);
            EXPECT_EQ(package.samples[i].entries[e].type, added[i].entries[e].type);
            EXPECT_EQ(package.samples[i].entries[e].bytes, added[i].entries[e].bytes);
        }
    }
    // The first call emptied the cache, so the second returns nothing and leaves the update count
    // at 1.
    EXPECT_TRUE(cache_.createPackage().empty());
    EXPECT_EQ(header->updates, 1);
    EXPECT_EQ(depth_, 0);
}

TEST_F(CacheTest, TriggersByCountAndBySize)
{
    struct Case
    {
        unsigned count;
        unsigned size;
        std::vector<int> dueAfter; // due count after each of six samples of 4 bytes
    };
    // A package is made whenever the callback ran, which restarts both totals. Count 3 is
    // therefore due at samples 3 and 6, and size 8 at samples 2, 4 and 6. Size 1 is passed by each
    // 4-byte sample, and 0/0 is never due.
    std::vector<Case> cases{{0, 0, {0, 0, 0, 0, 0, 0}},
                            {1, 0, {1, 2, 3, 4, 5, 6}},
                            {3, 0, {0, 0, 1, 1, 1, 2}},
                            {0, 8, {0, 1, 1, 2, 2, 3}},
                            {0, 1, {1, 2, 3, 4, 5, 6}}};
    for (auto const& c : cases) {
        due_ = 0;
        // The first case leaves six samples cached, which must not count towards the next one.
        cache_.cleanup();
        cache_.setTriggerCount(c.count);
        cache_.setTriggerSize(c.size);
        std::vector<int> seen;
        for (int i = 0; i < 6; ++i) {
            SampleDataHelper sample = sampleRecord(i, {"abcd"});
            int before = due_;
            cache_.addSample(sample, *cache_.streamHandlers[0]);
            if (due_ != before)
                cache_.createPackage(); // as the services' callbacks do
            seen.push_back(due_);
        }
        EXPECT_EQ(seen, c.dueAfter) << c.count << "/" << c.size;
    }
}

TEST_F(CacheTest, ForeignHandlerIsRefused)
{
    TypeHandler type(typeRecord("T", {}));
    StreamHandler foreign("x", type);
    SampleDataHelper sample;
    // The handler is looked up by address before the sample is stored, and unwinding releases the
    // lock: afterwards the depth is 0 and the cache still empty.
    EXPECT_THROW(cache_.addSample(sample, foreign), std::invalid_argument);
    EXPECT_EQ(depth_, 0);
    EXPECT_TRUE(cache_.createPackage().empty());
}

// Pins the layout: two leading bytes, the version at 2, the sender endpoint at 3 to 18, the
// counter at 39 to 42, low byte first, and the extension length at 51 to 52. Three extension bytes
// follow, which makes 56.
TEST(ParcelwireHeaderTest, LayoutCopyAndExtension)
{
    Parcelwire_V0 header;
    header.packageCounter = 0x04030201;
    header.senderEndpoint[15] = 0x7F;
    std::uint8_t extension[3] = {1, 2, 3};
    // Allocated with new[] because the record's destructor releases it with delete[].
    header.extension = new std::uint8_t[3];
    std::memcpy(header.extension, extension, 3);
    header.extensionLength = 3;
    Parcelwire_V0 copy = header;
    // Fields of the packed header are copied before the comparison binds a reference to them.
    std::uint8_t const* const copyExtension = copy.extension;
    std::uint8_t const* const headerExtension = header.extension;
    // Sharing one buffer would have both destructors free it.
    EXPECT_NE(copyExtension, headerExtension);
    std::ostringstream out;
    fromHeader(copy, out);
    std::string bytes = out.str();
    ASSERT_EQ(bytes.size(), 56u);
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x0E);
    EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0x0C);
    EXPECT_EQ(bytes[2], 1);
    EXPECT_EQ(bytes[18], 0x7F);
    EXPECT_EQ(bytes.substr(39, 4), std::string("\x01\x02\x03\x04", 4));
    EXPECT_EQ(bytes.substr(51, 5), std::string("\x03\x00\x01\x02\x03", 5));

    Parcelwire_V0 none;
    none.extensionLength = 9; // without a pointer it copies to no extension
    Parcelwire_V0 copied(none);
    auto const copiedLength = copied.extensionLength;
    std::uint8_t const* const copiedExtension = copied.extension;
    EXPECT_EQ(copiedLength, 0);
    EXPECT_EQ(copiedExtension, nullptr);

    std::istringstream in(bytes);
    Parcelwire_V0 back;
    toHeader(in, back);
    std::uint32_t const counter = back.packageCounter;
    auto const length = back.extensionLength;
    EXPECT_EQ(counter, 0x04030201u);
    // Must hold before the third extension byte is read below.
    ASSERT_EQ(length, 3);
    EXPECT_EQ(back.extension[2], 3);
}

// The fields add up to 67: 3 leading bytes, 16 each for device and session, 4 each for order id
// and counter, 8 for the start time and 16 for the contract. Setting the first or last byte of an
// identifier shows where its field begins or ends.
TEST(ObserverHeaderTest, SixtySevenBytesInTheirPlaces)
{
    ObserverHeader header;
    header.deviceUuid[0] = 0xD1;
    header.sessionUuid[15] = 0x51;
    header.sessionOrderId = 2;
    header.packageCounter = 0x01000000;
    header.sessionStartTime = -2;
    header.contractUuid[15] = 0xC0;
    std::ostringstream out;
    fromHeader(header, out);
    std::string bytes = out.str();
    ASSERT_EQ(bytes.size(), 67u);
    EXPECT_EQ(bytes.substr(0, 3), std::string("\x0E\x0C\x00", 3));
    EXPECT_EQ(static_cast<unsigned char>(bytes[3]), 0xD1);
    EXPECT_EQ(static_cast<unsigned char>(bytes[34]), 0x51);
    EXPECT_EQ(bytes.substr(35, 4), std::string("\x02\x00\x00\x00", 4));
    EXPECT_EQ(bytes.substr(39, 4), std::string("\x00\x00\x00\x01", 4));
    // As 64 bits with the low byte first, -2 is FE followed by seven FF.
    EXPECT_EQ(bytes.substr(43, 8), std::string(8, '\xFF').replace(0, 1, "\xFE"));
    EXPECT_EQ(static_cast<unsigned char>(bytes[66]), 0xC0);
}

// A stream buffer that cannot seek, as a socket would be.
class OneWayBuffer : public std::streambuf
{
public:
    explicit OneWayBuffer(std::string bytes) : bytes_(std::move(bytes))
    {
        // The whole string is the read area. The base class's underflow reports the end after it
        // and its seek functions fail, so a reader can't learn how much is left.
        setg(&bytes_[0], &bytes_[0], &bytes_[0] + bytes_.size());
    }

private:
    std::string bytes_;
};

TEST_F(CacheTest, DamagedPackagesFailWithTheirReason)
{
    SampleDataHelper sample = sampleRecord(1, {"abc", "de"});
    cache_.addSample(sample, *cache_.streamHandlers[0]);
    // Set before createPackage, because withHeader cuts off exactly this header's five bytes.
    cache_.setPackageHeader(new CountingHeader);
    std::vector<char> good = withHeader(cache_.createPackage());
    // The undamaged package must be readable, or the failures below would prove nothing.
    ASSERT_NO_THROW(read(good));
    // Every cut short of the whole fails cleanly, seekable or not.
    for (std::size_t cut = 0; cut < good.size(); ++cut) {
        std::vector<char> part(good.begin(), good.begin() + cut);
        try {
            read(part);
            ADD_FAILURE() << "cut at " << cut << " was read";
        } catch (std::runtime_error const& e) {
            // Searching backwards from position 0 can only match at the start, so a result of 0
            // means the message begins with the prefix.
            EXPECT_EQ(std::string(e.what()).rfind("Malformed package: ", 0), 0u) << e.what();
        }
        OneWayBuffer buffer(std::string(part.begin(), part.end()));
        std::istream in(&buffer);
        Package package;
        EXPECT_THROW(
            {
                toHeader(in, package.header);
                toShapes(in, package.shapes);
                toSamples(in, package.shapes, package.samples);
            },
            std::runtime_error)
            << cut;
    }
    struct Damage
    {
        char const* name;
        std::size_t offset; // from the end of the header
        std::string bytes;
        char const* reason;
    };
    std::size_t const body = headerBytes_.size();
    // The shapes start right after the header. Offset 0 holds the 16-bit type count, where FF FF
    // reads as 65535; offset 2 holds the first type's name length, where FF 7F reads as 32767.
    std::vector<Damage> damages{
        {"type count", 0, std::string("\xFF\xFF", 2), "type count 65535 exceeds the bytes left"},
        {"name length", 2, std::string("\xFF\x7F", 2), "text count 32767 exceeds the bytes left"},
    };
    for (auto const& d : damages) {
        std::vector<char> bad = good;
        // Overwrites in place, so the package keeps its size and only the claimed count is wrong.
        std::copy(d.bytes.begin(), d.bytes.end(), bad.begin() + body + d.offset);
        try {
            read(bad);
            ADD_FAILURE() << d.name;
        } catch (std::runtime_error const& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Malformed package: ") + d.reason) << d.name;
        }
    }
}

TEST(PackageReaderTest, IndexesAreCheckedAgainstTheShapes)
{
    struct Case
    {
        char const* name;
        std::string shapes;
        std::string samples;
        char const* reason;
    };
    // One type named "T". The length is given explicitly because the bytes contain zeros.
    std::string const oneType = std::string("\x01\x00\x01\x00T\x01\x00\x00\x00\x00\x00", 11);
    // Indexes start at 0, so with one type or one stream index 1 is already out of range. In the
    // third case both factors are 4294967295 and the expected message names their full 64-bit
    // product; in 32 bits it would wrap to 1. The last case has no streams and claims 4294967295
    // samples with no bytes after the count.
    std::vector<Case> cases{
        {"stream names a missing type", oneType + std::string("\x01\x00\x01\x00s\x01\x00", 7), "",
         "stream \"s\" names type 1 of 1"},
        {"sample names a missing stream", oneType + std::string("\x01\x00\x01\x00s\x00\x00", 7),
         std::string("\x01\x00\x00\x00\x01\x00", 6) + std::string(10, '\0'), "sample names stream 1 of 1"},
        {"entry bytes beyond the input", oneType + std::string("\x01\x00\x01\x00s\x00\x00", 7),
         std::string("\x01\x00\x00\x00\x00\x00", 6) + std::string(8, '\0') + std::string("\x01\x00", 2) +
             std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x0C\x00", 10),
         "entry bytes count 18446744065119617025 exceeds the bytes left"},
        {"many samples claimed", oneType + std::string("\x00\x00", 2), std::string("\xFF\xFF\xFF\xFF", 4),
         "sample count 4294967295 exceeds the bytes left"},
    };
    for (auto const& c : cases) {
        // There is no header in front, so reading starts at the shapes.
        std::istringstream in(c.shapes + c.samples);
        SampleDataShapeHelper shapes;
        std::vector<SampleDataHelper> samples;
        try {
            toShapes(in, shapes);
            toSamples(in, shapes, samples);
            ADD_FAILURE() << c.name;
        } catch (std::runtime_error const& e) {
            // Comparing the full message makes sure that the intended check refused the input, not
            // an earlier one.
            EXPECT_EQ(std::string(e.what()), std::string("Malformed package: ") + c.reason) << c.name;
        }
        // A stream that cannot tell its length: claimed counts must not turn into allocations.
        OneWayBuffer buffer(c.shapes + c.samples);
        std::istream oneWay(&buffer);
        EXPECT_THROW(
            {
                toShapes(oneWay, shapes);
                toSamples(oneWay, shapes, samples);
            },
            std::runtime_error)
            << c.name;
    }
}

} // namespace
