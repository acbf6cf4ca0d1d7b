#include <arvolt/certkit/OpenSSLUtil.h>
#include <arvolt/testsupport/Programs.h>
#include <arvolt/testsupport/TempDir.h>

#include <Poco/Pipe.h>
#include <Poco/PipeStream.h>
#include <Poco/Process.h>
#include <Poco/StreamCopier.h>

#include <openssl/rsa.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using arvolt::testsupport::TempDir;
using arvolt::utils::CertificateConfig;
using arvolt::utils::OpenSSLUtil;

struct Outcome
{
    int code;
    std::string output;
};

// What openssl prints (both streams), and how it ended.
Outcome openssl(std::vector<std::string> const& arguments)
{
    Poco::Pipe output;
    Poco::ProcessHandle handle =
        Poco::Process::launch("/usr/bin/openssl", arguments, nullptr, &output, &output);
    Poco::PipeInputStream stream(output);
    Outcome run{0, {}};
    Poco::StreamCopier::copyToString(stream, run.output);
    run.code = handle.wait();
    return run;
}

CertificateConfig subject()
{
    CertificateConfig config;
    config.country = "DE";
    config.state = "Bavaria";
    config.locality = "Munich";
    config.organization = "Arvolt Test";
    config.commonName = "device-0001";
    config.passwordPhrase = "not read here";
    return config;
}

TEST(OpenSSLUtil, KeysHaveTheSizeTheExponentAndTheEncryptionAsked)
{
    struct Case
    {
        char const* passPhrase;
        bool encrypted;
    };
    for (Case const& c : {Case{"", false}, Case{"s3cret phrase", true}}) {
        SCOPED_TRACE(c.passPhrase);
        TempDir dir;
        std::string pem = "old";
        rsa_st* key = OpenSSLUtil().generateRSAPrivateKey(2048, c.passPhrase, pem);
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(RSA_bits(key), 2048);
        RSA_free(key);

        EXPECT_EQ(pem.rfind("-----BEGIN RSA PRIVATE KEY-----\n", 0), 0u) << pem;
        EXPECT_EQ(pem.find("Proc-Type: 4,ENCRYPTED") != std::string::npos, c.encrypted);
        EXPECT_EQ(pem.find("DEK-Info: DES-EDE3-CBC,") != std::string::npos, c.encrypted);
        std::string const file = dir.write("device.key", pem);

        Outcome const right =
            openssl({"rsa", "-in", file, "-noout", "-text", "-passin", std::string("pass:") + c.passPhrase});
        EXPECT_EQ(right.code, 0) << right.output;
        EXPECT_NE(right.output.find("Private-Key: (2048 bit"), std::string::npos) << right.output;
        EXPECT_NE(right.output.find("publicExponent: 65537 (0x10001)"), std::string::npos) << right.output;
        if (c.encrypted) {
            for (char const* wrong : {"pass:", "pass:s3cret phras", "pass:S3cret phrase"}) {
                EXPECT_NE(openssl({"rsa", "-in", file, "-noout", "-passin", wrong}).code, 0) << wrong;
            }
        }
    }
}

TEST(OpenSSLUtil, RequestVerifiesAndListsTheSubjectInItsOrder)
{
    TempDir dir;
    std::string keyPem;
    rsa_st* key = OpenSSLUtil().generateRSAPrivateKey(2048, "", keyPem);
    ASSERT_NE(key, nullptr);
    std::string csr;
    OpenSSLUtil().generateX509CSR_RSA(key, subject(), csr); // the key goes with the request
    ASSERT_FALSE(csr.empty());
    EXPECT_EQ(csr.rfind("-----BEGIN CERTIFICATE REQUEST-----\n", 0), 0u);
    std::string const csrFile = dir.write("device.csr", csr);
    std::string const keyFile = dir.write("device.key", keyPem);

    Outcome const shown = openssl({"req", "-in", csrFile, "-noout", "-text", "-verify"});
    ASSERT_EQ(shown.code, 0) << shown.output;
    EXPECT_NE(shown.output.find("verify OK"), std::string::npos) << shown.output;
    EXPECT_NE(shown.output.find("Version: 1 (0x0)"), std::string::npos) << shown.output;
    EXPECT_NE(
        shown.output.find("Subject: C = DE, ST = Bavaria, L = Munich, O = Arvolt Test, CN = device-0001"),
        std::string::npos)
        << shown.output;
    EXPECT_NE(shown.output.find("Signature Algorithm: sha1WithRSAEncryption"), std::string::npos)
        << shown.output;

    Outcome const requestKey = openssl({"req", "-in", csrFile, "-noout", "-pubkey"});
    Outcome const ownKey = openssl({"rsa", "-in", keyFile, "-pubout"});
    ASSERT_EQ(requestKey.code, 0);
    ASSERT_EQ(ownKey.code, 0);
    EXPECT_NE(ownKey.output.find(requestKey.output), std::string::npos) << requestKey.output << ownKey.output;
}

TEST(OpenSSLUtil, RefusedSubjectLeavesTheKeyWithTheCaller)
{
    std::string keyPem;
    rsa_st* key = OpenSSLUtil().generateRSAPrivateKey(2048, "", keyPem);
    ASSERT_NE(key, nullptr);
    for (char const* country : {"DEU", "D", ""}) {
        SCOPED_TRACE(country);
        CertificateConfig config = subject();
        config.country = country;
        std::string csr;
        OpenSSLUtil().generateX509CSR_RSA(key, config, csr);
        EXPECT_TRUE(csr.empty());
        EXPECT_EQ(RSA_check_key(key), 1); // still whole, still the caller's
    }
    // Still good for a request, which then takes it (released once, checked by the sanitizers).
    std::string csr;
    OpenSSLUtil().generateX509CSR_RSA(key, subject(), csr);
    EXPECT_FALSE(csr.empty());
}

TEST(OpenSSLUtil, NullKeyWritesNothing)
{
    std::string csr = "kept";
    OpenSSLUtil().generateX509CSR_RSA(nullptr, subject(), csr);
    EXPECT_EQ(csr, "kept");
}

TEST(OpenSSLUtil, ValidateCertificateLooksForTheBeginLineOnly)
{
    std::string keyPem;
    rsa_st* key = OpenSSLUtil().generateRSAPrivateKey(2048, "", keyPem);
    ASSERT_NE(key, nullptr);
    std::string csr;
    OpenSSLUtil().generateX509CSR_RSA(key, subject(), csr);
    ASSERT_FALSE(csr.empty());

    struct Case
    {
        std::string text;
        bool certificate;
    };
    for (Case const& c :
         {Case{"", false}, Case{csr, false}, Case{keyPem, false},
          Case{"Bag Attributes\nsubject=/CN=x\n-----BEGIN CERTIFICATE-----\nMIIB\n", true},
          Case{"-----BEGIN CERTIFICATE-----", true}, Case{"-----BEGIN CERTIFICATE----", false}}) {
        EXPECT_EQ(OpenSSLUtil().validateCertificate(c.text), c.certificate) << c.text;
    }
}

} // namespace
