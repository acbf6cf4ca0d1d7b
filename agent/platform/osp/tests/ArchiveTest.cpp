/*
 * Tests versions, manifests, archives and the code cache on files made in temporary directories or
 * in memory. Several archive tests take good input and change single fields or names of it,
 * checking that loading throws and, for oversized claims, that refusing costs little memory. They
 * know the byte positions of zip records, so the patching helpers fit only an archive with one
 * entry and no comment. FailingSource plays a stream that breaks halfway, to check that an
 * installed file outlives a failed update.
 */
#include <arvolt/testsupport/Archives.h>
#include <arvolt/testsupport/Files.h>
#include <arvolt/testsupport/ResidentGrowth.h>
#include <arvolt/testsupport/TempDir.h>

#include <Poco/OSP/BundleArchive.h>
#include <Poco/OSP/BundleManifest.h>
#include <Poco/OSP/CodeCache.h>
#include <Poco/OSP/OSPException.h>
#include <Poco/OSP/Version.h>

#include <Poco/Checksum.h>
#include <Poco/File.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Poco::OSP;
using arvolt::testsupport::deflateBombArchive;
using arvolt::testsupport::zip64ClaimingArchive;

TEST(Version, ParsesComparesAndRefusesOtherForms)
{
    EXPECT_EQ(Version("2.7.1").toString(), "2.7.1");
    EXPECT_LT(Version(2, 7, 9), Version(2, 10, 0));
    EXPECT_EQ(Version("01.2.3"), Version(1, 2, 3));
    for (char const* bad : {"", "1.2", "1.2.3.4", "a.b.c", "1.-2.3", "1.2.3x"}) {
        EXPECT_FALSE(Version::isValid(bad)) << bad;
        EXPECT_THROW(Version{std::string(bad)}, Poco::SyntaxException) << bad;
    }
}

TEST(BundleManifest, RoundTripsEveryField)
{
    BundleManifest manifest;
    manifest.name = "TaskWeaver";
    manifest.symbolicName = "com.example.weaver";
    manifest.version = Version(2, 7, 1);
    manifest.vendor = "Example";
    manifest.copyright = "(c) Example";
    manifest.activator = "arvolt::TaskWeaverBundleActivator";
    manifest.library = "lib/libtaskweaver.so";
    manifest.requirements = {{"com.example.base", Version(1, 0, 0)}, {"com.example.more", Version(2, 0, 1)}};

    // Goes through the text form and back, so a field that format leaves out or parse ignores
    // fails one of the checks below.
    BundleManifest parsed = BundleManifest::parse(manifest.format());
    EXPECT_EQ(parsed.name, manifest.name);
    EXPECT_EQ(parsed.symbolicName, manifest.symbolicName);
    EXPECT_EQ(parsed.version, manifest.version);
    EXPECT_EQ(parsed.vendor, manifest.vendor);
    EXPECT_EQ(parsed.copyright, manifest.copyright);
    EXPECT_EQ(parsed.activator, manifest.activator);
    EXPECT_EQ(parsed.library, manifest.library);
    ASSERT_EQ(parsed.requirements.size(), 2u);
    EXPECT_EQ(parsed.requirements[1].symbolicName, "com.example.more");
    EXPECT_EQ(parsed.requirements[1].version, Version(2, 0, 1));
}

TEST(BundleManifest, NameDefaultsToSymbolicName)
{
    EXPECT_EQ(BundleManifest::parse("SymbolicName: a.b\nVersion: 1.0.0\n").name, "a.b");
}

TEST(BundleManifest, RefusesBadManifests)
{
    // Each text breaks one rule and keeps the rest valid, so a rule that gets lost shows up as a
    // failing case of its own.
    for (char const* bad : {
             "Version: 1.0.0\n",                            // no symbolic name
             "SymbolicName: a.b\n",                         // no version
             "SymbolicName: a.b\nVersion: 1.0\n",           // bad version
             "SymbolicName: ../up\nVersion: 1.0.0\n",       // separator in the name
             "SymbolicName: ..\nVersion: 1.0.0\n",          //
             "SymbolicName: a b\nVersion: 1.0.0\n",         // blank in the name
             "SymbolicName: a.b\nVersion: 1.0.0\nbroken\n", // a line without a colon
             "SymbolicName: a.b\nVersion: 1.0.0\nRequires: x/y@1.0.0\n",
         })
        EXPECT_THROW(BundleManifest::parse(bad), BundleLoadException) << bad;
}

TEST(BundleArchive, ReadsEntriesFromFileAndMemory)
{
    arvolt::testsupport::TempDir dir;
    std::map<std::string, std::string> entries{{"a.txt", "alpha"}, {"sub/b.txt", std::string(20000, 'b')}};
    arvolt::testsupport::writeArchive(dir.path("x.bndl"), entries);
    // Both archives are made from the same map, so file and memory must answer alike.
    for (auto const& archive : {BundleArchive::fromFile(dir.path("x.bndl")),
                                BundleArchive::fromBytes(arvolt::testsupport::archiveBytes(entries))}) {
        EXPECT_TRUE(archive.has("a.txt"));
        EXPECT_FALSE(archive.has("missing.txt"));
        EXPECT_EQ(archive.read("sub/b.txt"), entries["sub/b.txt"]);
        Poco::UInt32 crc = 0;
        Poco::UInt64 size = 0;
        ASSERT_TRUE(archive.info("a.txt", crc, size));
        EXPECT_EQ(size, 5u);
        // The checksum is computed from the plain text, since a zip entry records the CRC of its
        // uncompressed data.
        Poco::Checksum sum(Poco::Checksum::TYPE_CRC32);
        sum.update("alpha");
        EXPECT_EQ(crc, sum.checksum());
        EXPECT_THROW(archive.read("missing.txt"), Poco::NotFoundException);
        std::string streamed;
        archive.withEntry("sub/b.txt", [&streamed](std::istream& in) {
            streamed.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        });
        EXPECT_EQ(streamed, entries["sub/b.txt"]);
        EXPECT_THROW(archive.withEntry("missing.txt", [](std::istream&) {}), Poco::NotFoundException);
    }
}

TEST(BundleArchive, RefusesWhatIsNoArchiveOrLeavesIt)
{
    arvolt::testsupport::TempDir dir;
    EXPECT_THROW(BundleArchive::fromFile(dir.path("missing.bndl")), BundleLoadException);
    EXPECT_THROW(BundleArchive::fromBytes("this is not a zip file"), BundleLoadException);
    EXPECT_THROW(BundleArchive::fromBytes(""), BundleLoadException);
    // In these three archives the replacement name is as long as the one it overwrites (zz/evil.so
    // and ../evil.so have 10 characters each), so the lengths recorded in the archive still hold
    // and the name itself is the reason to refuse.
    EXPECT_THROW(BundleArchive::fromBytes(arvolt::testsupport::archiveWithRawNames(
                     {{"zz/evil.so", "x"}}, {{"zz/evil.so", "../evil.so"}})),
                 BundleLoadException);
    EXPECT_THROW(BundleArchive::fromBytes(arvolt::testsupport::archiveWithRawNames(
                     {{"lib/zz/zz/evil.so", "x"}}, {{"lib/zz/zz/evil.so", "lib/../../evil.so"}})),
                 BundleLoadException);
    EXPECT_THROW(BundleArchive::fromBytes(arvolt::testsupport::archiveWithRawNames(
                     {{"xetc/passwd", "x"}}, {{"xetc/passwd", "/etc/passwd"}})),
                 BundleLoadException);
    // A name is refused for a .. anywhere in it: a/../b has it in the middle, although it would
    // resolve to a place inside.
    for (char const* bad : {"/etc/passwd", "..", "a/../b", ""})
        EXPECT_FALSE(BundleArchive::isSafeEntryName(bad)) << bad;
    // Without an accepted name, a check that refuses everything would pass too.
    EXPECT_TRUE(BundleArchive::isSafeEntryName("lib/libx.so"));
}

namespace {

// Writes the lowest byte first, as zip records store their numbers: 0x1234 in 2 bytes becomes 34
// 12. The caller keeps pos + width inside bytes.
void putLittle(std::string& bytes, std::size_t pos, std::uint64_t value, unsigned width)
{
    for (unsigned i = 0; i < width; ++i, value >>= 8)
        bytes[pos + i] = static_cast<char>(value & 0xff);
}

// A small good archive; its end record is the last 22 bytes, its directory one entry at the offset there.
std::string const goodArchive = arvolt::testsupport::archiveBytes({{"a.txt", "alpha"}});
// These constants are computed in the order they stand, so goodArchive must come first. The 22
// holds only because the archive has no comment.
std::size_t const endPos = goodArchive.size() - 22;
// Reads the low two bytes of the directory offset at position 16 of the end record, which is
// enough below 64 KiB. << binds tighter than |, so the second byte is shifted before the two are
// joined.
std::size_t const directoryPos = static_cast<unsigned char>(goodArchive[endPos + 16]) |
                                 static_cast<unsigned char>(goodArchive[endPos + 17]) << 8;

std::string patched(std::size_t pos, std::uint64_t value, unsigned width)
{
    std::string bytes = goodArchive;
    putLittle(bytes, pos, value, width);
    return bytes;
}

} // namespace

// What an archive's records claim is checked against its real length before the zip reader parses
// them, so a few hundred bytes cannot make it allocate what they claim.
TEST(BundleArchive, RefusesRecordsThatClaimMoreThanTheArchiveHolds)
{
    ASSERT_NO_THROW(BundleArchive::fromBytes(goodArchive));
    EXPECT_EQ(zip64ClaimingArchive(1ull << 30).size(), 197u);
    struct Case
    {
        char const* what;
        std::string bytes;
    };
    std::uint64_t const gib = 1ull << 30;
    // Positions 10, 12 and 16 in the end record are the entry count, directory size and directory
    // offset; 20, 24 and 42 in the directory entry are the two sizes and the local header offset;
    // 18 is the compressed size in the local header at the archive's start. 45 is one more than
    // the 44 a plain 56-byte ZIP64 end record states. 0xfffffffe stays one below all ones, which
    // would mean a ZIP64 value instead.
    for (Case const& c : std::vector<Case>{
             {"ZIP64 end record claiming 1 GiB", zip64ClaimingArchive(gib)},
             {"ZIP64 end record claiming a little more than it holds", zip64ClaimingArchive(45)},
             {"central directory larger than the archive", patched(endPos + 12, 0x7fffffff, 4)},
             {"central directory beyond the end", patched(endPos + 16, 0x7fffffff, 4)},
             {"entry count above what the directory holds", patched(endPos + 10, 0xffff, 2)},
             {"entry compressed size of 1 GiB", patched(directoryPos + 20, gib, 4)},
             {"entry uncompressed size of 4 GiB", patched(directoryPos + 24, 0xfffffffe, 4)},
             {"entry local header beyond the directory", patched(directoryPos + 42, 0x7fffffff, 4)},
             {"local header compressed size of 1 GiB", patched(18, gib, 4)},
         }) {
        // Starts measuring before the load; the bytes of the case exist already and do not count.
        arvolt::testsupport::ResidentGrowth const growth;
        try {
            BundleArchive::fromBytes(c.bytes);
            ADD_FAILURE() << "accepted: " << c.what;
        } catch (BundleLoadException const& e) {
            EXPECT_NE(e.displayText().find("Not a bundle archive"), std::string::npos) << c.what;
        }
        EXPECT_GROWTH_BELOW(growth, 64 * 1024) << c.what;
    }
}

// An entry may not inflate past the size its header records: 600 MiB of zeros from 600 kB of
// archive whose headers say 1000 bytes stop after those bytes.
TEST(BundleArchive, RefusesAnEntryThatInflatesPastItsRecordedSize)
{
    std::string const bomb = deflateBombArchive({{"a.txt", "alpha"}}, "bomb.bin", 600, 1000);
    arvolt::testsupport::ResidentGrowth const growth;
    // 1000 bytes is a modest claim for 600 kB of compressed data, so opening succeeds and the
    // excess shows only while reading.
    BundleArchive const archive = BundleArchive::fromBytes(bomb);
    EXPECT_EQ(archive.read("a.txt"), "alpha");
    try {
        archive.read("bomb.bin");
        ADD_FAILURE() << "the entry inflated in full";
    } catch (BundleLoadException const& e) {
        EXPECT_NE(e.displayText().find("inflates past its recorded size"), std::string::npos)
            << e.displayText();
    }
    EXPECT_GROWTH_BELOW(growth, 64 * 1024);

    // With its true size recorded, the same entry is read whole.
    std::string const honest = deflateBombArchive({}, "zeros.bin", 2);
    EXPECT_EQ(BundleArchive::fromBytes(honest).read("zeros.bin"), std::string(2u << 20, '\0'));
}

namespace {

// Gives a few bytes, then fails.
struct FailingSource
{
    // The first underflow hands out 3 bytes and the second throws. The read functions of istream
    // catch that and set badbit, which is the state writeReplacing tests after copying.
    class Buffer : public std::streambuf
    {
        int_type underflow() override
        {
            if (given_) {
                throw std::runtime_error("damaged entry");
            }
            given_ = true;
            setg(bytes_, bytes_, bytes_ + 3);
            return traits_type::to_int_type(bytes_[0]);
        }
        char bytes_[3] = {'b', 'a', 'd'};
        bool given_ = false;
    };
    // Declared before stream, so it exists before the stream that points to it and is destroyed
    // after it.
    Buffer buffer;
    std::istream stream{&buffer};
};

} // namespace

TEST(CodeCache, InstallsThroughRenameAndKnowsCurrentFiles)
{
    arvolt::testsupport::TempDir dir;
    // true lets the cache create its missing directories; the last check of this test shows that
    // false throws instead.
    CodeCache cache(dir.path("cache/nested"), true);
    EXPECT_TRUE(Poco::File(cache.path()).isDirectory());

    std::istringstream first("first");
    std::string path = cache.install("b_1.0.0", "libb.so", first);
    EXPECT_EQ(path, cache.pathFor("b_1.0.0", "libb.so"));
    EXPECT_EQ(arvolt::testsupport::readFile(path), "first");

    Poco::Checksum sum(Poco::Checksum::TYPE_CRC32);
    sum.update("first");
    // A file is current only when both size and checksum match. 5 is the length of the installed
    // text, and each of the next three lines gets one argument wrong.
    EXPECT_TRUE(cache.isCurrent("b_1.0.0", "libb.so", 5, sum.checksum()));
    EXPECT_FALSE(cache.isCurrent("b_1.0.0", "libb.so", 5, sum.checksum() + 1));
    EXPECT_FALSE(cache.isCurrent("b_1.0.0", "libb.so", 6, sum.checksum()));
    EXPECT_FALSE(cache.isCurrent("b_1.0.0", "other.so", 5, sum.checksum()));

    std::istringstream second("second");
    cache.install("b_1.0.0", "libb.so", second);
    EXPECT_EQ(arvolt::testsupport::readFile(path), "second");
    std::vector<std::string> files;
    Poco::File(dir.path("cache/nested/b_1.0.0")).list(files);
    EXPECT_EQ(files.size(), 1u) << "no temporary file is left behind";

    // A source that fails on the way, as a damaged archive entry does, replaces nothing.
    FailingSource damaged;
    EXPECT_THROW(cache.install("b_1.0.0", "libb.so", damaged.stream), Poco::ReadFileException);
    // The 3 bytes read before the failure must not reach the installed file.
    EXPECT_EQ(arvolt::testsupport::readFile(path), "second");
    files.clear();
    Poco::File(dir.path("cache/nested/b_1.0.0")).list(files);
    EXPECT_EQ(files.size(), 1u);

    std::istringstream any("x");
    EXPECT_THROW(cache.install("..", "libb.so", any), Poco::InvalidArgumentException);
    EXPECT_THROW(cache.install("b", "../libb.so", any), Poco::InvalidArgumentException);

    cache.clear();
    files.clear();
    // list throws for a missing directory, so this also shows that clear keeps the cache directory
    // itself.
    Poco::File(cache.path()).list(files);
    EXPECT_TRUE(files.empty());
    EXPECT_THROW(CodeCache(dir.path("absent"), false), Poco::FileNotFoundException);
}
