/*
 * These tests pin down how a bundle archive is signed and checked: the packing program writes a
 * signature entry that lists digests, and verifyArchive accepts an archive only when that list,
 * its signature and the entries agree. Archives come either from the packing program through
 * AgentHome or are built by hand to be malformed in one chosen way. Key pairs are made afresh for
 * the tests, with the public half given to the verifier and the private half to the signer.
 * Refusals are told apart by the text of SignatureError, so that text is part of what is tested.
 */
#include "KeyPair.h"

#include <arvolt/testsupport/AgentHome.h>
#include <arvolt/testsupport/Archives.h>
#include <arvolt/testsupport/Files.h>
#include <arvolt/testsupport/ResidentGrowth.h>
#include <arvolt/testsupport/WaitUntil.h>

#include <bundlesignature/BundleSignature.h>

#include <Poco/DigestEngine.h>
#include <Poco/SHA2Engine.h>

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using arvolt::testsupport::AgentHome;
using bundledrop_test::makeKeyPair;

std::string sha256(std::string const& content)
{
    Poco::SHA2Engine engine(Poco::SHA2Engine::SHA_256);
    engine.update(content);
    return Poco::DigestEngine::digestToHex(engine.digest());
}

TEST(BundleSigning, ThePackingProgramListsEveryEntryAndSignsTheList)
{
    AgentHome home;
    auto const keys = makeKeyPair(home.path(""), "signer");
    std::string const archive = home.pack("signed.bundle", {{"b.txt", "bee"}, {"a.txt", "ay"}}, keys.second);
    auto entries = bundlesignature::readEntries(archive);
    ASSERT_EQ(entries.count("META-INF/SIGNATURE"), 1u);
    std::istringstream lines(entries.at("META-INF/SIGNATURE"));
    std::vector<std::string> read;
    for (std::string line; std::getline(lines, line);) {
        read.push_back(line);
    }
    // Two files were packed, yet four lines are expected: one digest line each for the manifest
    // and the two files, then the signature itself. The manifest is not passed to pack, but it
    // must be listed too.
    ASSERT_EQ(read.size(), 4u);
    EXPECT_EQ(read[0], sha256(entries.at("META-INF/MANIFEST.MF")) + " META-INF/MANIFEST.MF");
    // The files were packed as b.txt, a.txt and are expected as a.txt, b.txt, so the list follows
    // the entry names and not the packing order.
    EXPECT_EQ(read[1], sha256("ay") + " a.txt");
    EXPECT_EQ(read[2], sha256("bee") + " b.txt");
    // A digest line holds a space between digest and name; the closing signature line must hold
    // none, which is what distinguishes it here.
    EXPECT_EQ(read[3].find(' '), std::string::npos);

    EXPECT_NO_THROW(bundlesignature::verifyArchive(archive, {bundlesignature::readPublicKey(keys.first)}));
    // The archive is intact, so this second pair shows that a valid signature is still refused
    // when its key is not among those passed in.
    auto const other = makeKeyPair(home.path(""), "other");
    EXPECT_THROW(bundlesignature::verifyArchive(archive, {bundlesignature::readPublicKey(other.first)}),
                 bundlesignature::SignatureError);
}

TEST(BundleSigning, AnUnreadableKeyEndsThePackingProgramWithThree)
{
    AgentHome home;
    arvolt::testsupport::writeFile(home.path("garbage.pem"), "not a key");
    // On success pack gives the archive's path, as used in the test above; on failure it gives the
    // exit code as text. A missing key file and a file that is no key must end alike.
    EXPECT_EQ(home.pack("x", {{"a.txt", "a"}}, home.path("missing.pem")), "exit 3");
    EXPECT_EQ(home.pack("x", {{"a.txt", "a"}}, home.path("garbage.pem")), "exit 3");
}

// What a signature check refuses it refuses before it inflates what it does not trust: the layout
// first, then whether there is a signature, then the signature over the list, and every entry no
// further than its header's size.
TEST(BundleSigning, RefusesClaimsAndBombsBeforeInflatingThem)
{
    AgentHome home;
    auto const trusted = makeKeyPair(home.path(""), "trusted");
    auto const untrusted = makeKeyPair(home.path(""), "untrusted");
    auto const trustedKey = bundlesignature::readPrivateKey(trusted.second);
    auto const untrustedKey = bundlesignature::readPrivateKey(untrusted.second);
    // The list claims five bytes, "small", for bomb.bin. This lets the understated case declare a
    // header size of 5 that agrees with the signed list while the data inflates to more.
    std::map<std::string, std::string> const listed{{"a.txt", "ay"}, {"bomb.bin", "small"}};
    // bomb.bin is left out of the returned entries because deflateBombArchive adds it itself; only
    // the signed list mentions it.
    auto signedBy = [&](Poco::Crypto::RSAKey const& key) {
        return std::vector<std::pair<std::string, std::string>>{
            {"a.txt", "ay"}, {bundlesignature::SIGNATURE_ENTRY, bundlesignature::signatureText(listed, key)}};
    };
    struct Case
    {
        char const* what;
        std::string archive;
        std::string reason;
    };
    // Each case gets one step further than a plain refusal of the layout would: no signature, a
    // signature by the wrong key, then a good signature over a lying header. The reasons show
    // which step refused.
    Case const cases[] = {
        {"ZIP64 record claiming 1 GiB", arvolt::testsupport::zip64ClaimingArchive(1ull << 30),
         "the archive cannot be read: "},
        {"unsigned bomb", arvolt::testsupport::deflateBombArchive({{"a.txt", "ay"}}, "bomb.bin", 600),
         "the archive is not signed"},
        {"bomb under a signature of an untrusted key",
         arvolt::testsupport::deflateBombArchive(signedBy(untrustedKey), "bomb.bin", 600),
         "the signature is not made by a trusted key"},
        {"bomb whose header understates it, signed",
         arvolt::testsupport::deflateBombArchive(signedBy(trustedKey), "bomb.bin", 600, 5),
         "the archive cannot be read: "},
        {"bomb as the signature entry",
         arvolt::testsupport::deflateBombArchive({{"a.txt", "ay"}}, bundlesignature::SIGNATURE_ENTRY, 600),
         "the signature entry is larger than any list of these entries"},
    };
    std::vector<Poco::Crypto::RSAKey> const keys{bundlesignature::readPublicKey(trusted.first)};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // Constructed after the archives exist and just before the check, so their own memory is
        // not counted as growth.
        arvolt::testsupport::ResidentGrowth const growth;
        try {
            bundlesignature::verifyArchive(c.archive, keys);
            ADD_FAILURE() << "accepted";
        } catch (bundlesignature::SignatureError const& e) {
            // rfind with position 0 matches only at the start, so a reason ending in ": " may be
            // followed by any detail.
            EXPECT_EQ(std::string(e.what()).rfind(c.reason, 0), 0u) << e.what();
        }
        EXPECT_GROWTH_BELOW(growth, 64 * 1024);
    }
}

TEST(BundleSigning, ADirectoryEntryMustBeListedLikeAnyOther)
{
    AgentHome home;
    auto const keys = makeKeyPair(home.path(""), "signer");
    auto const key = bundlesignature::readPrivateKey(keys.second);
    std::vector<Poco::Crypto::RSAKey> const trusted{bundlesignature::readPublicKey(keys.first)};
    // The two lists differ only by "lib/", whose content is empty. Both archives below hold the
    // same entries, so the list alone decides the outcome.
    std::map<std::string, std::string> const files{{"lib/a.txt", "ay"}};
    std::map<std::string, std::string> withDirectory = files;
    withDirectory["lib/"] = "";

    std::string const unlisted = arvolt::testsupport::storedArchive(
        {{"lib/", ""},
         {"lib/a.txt", "ay"},
         {bundlesignature::SIGNATURE_ENTRY, bundlesignature::signatureText(files, key)}});
    try {
        bundlesignature::verifyArchive(unlisted, trusted);
        ADD_FAILURE() << "an unlisted directory entry was accepted";
    } catch (bundlesignature::SignatureError const& e) {
        // The whole message is compared, since it must name the entry that is missing from the
        // list.
        EXPECT_STREQ(e.what(), "the entry 'lib/' is not signed");
    }
    std::string const listed = arvolt::testsupport::storedArchive(
        {{"lib/", ""},
         {"lib/a.txt", "ay"},
         {bundlesignature::SIGNATURE_ENTRY, bundlesignature::signatureText(withDirectory, key)}});
    EXPECT_NO_THROW(bundlesignature::verifyArchive(listed, trusted));
}

} // namespace
