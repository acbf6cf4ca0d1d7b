#include "KeyPair.h"

#include <arvolt/testsupport/AgentHome.h>
#include <arvolt/testsupport/Archives.h>
#include <arvolt/testsupport/Files.h>
#include <arvolt/testsupport/WaitUntil.h>

#include <bundlesignature/BundleSignature.h>

#include <Poco/DigestEngine.h>
#include <Poco/SHA2Engine.h>

#include <gtest/gtest.h>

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
    ASSERT_EQ(read.size(), 4u);
    EXPECT_EQ(read[0], sha256(entries.at("META-INF/MANIFEST.MF")) + " META-INF/MANIFEST.MF");
    EXPECT_EQ(read[1], sha256("ay") + " a.txt");
    EXPECT_EQ(read[2], sha256("bee") + " b.txt");
    EXPECT_EQ(read[3].find(' '), std::string::npos);

    EXPECT_NO_THROW(bundlesignature::verifyArchive(archive, {bundlesignature::readPublicKey(keys.first)}));
    auto const other = makeKeyPair(home.path(""), "other");
    EXPECT_THROW(bundlesignature::verifyArchive(archive, {bundlesignature::readPublicKey(other.first)}),
                 bundlesignature::SignatureError);
}

TEST(BundleSigning, AnUnreadableKeyEndsThePackingProgramWithThree)
{
    AgentHome home;
    arvolt::testsupport::writeFile(home.path("garbage.pem"), "not a key");
    EXPECT_EQ(home.pack("x", {{"a.txt", "a"}}, home.path("missing.pem")), "exit 3");
    EXPECT_EQ(home.pack("x", {{"a.txt", "a"}}, home.path("garbage.pem")), "exit 3");
}

} // namespace
