#include <arvolt/httpclient/SSLBuilder.h>

#include <Poco/Crypto/EVPPKey.h>
#include <Poco/Crypto/RSAKey.h>
#include <Poco/Exception.h>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstring>
#include <memory>

#include <utility>

namespace arvolt {
inline namespace ARVOLT_HTTP_CLIENT_COPY {

namespace {

// The configured list without the suites that authenticate or encrypt nothing.
std::string const cipherList = "ALL:!ADH:!LOW:!EXP:!MD5:@STRENGTH:!aNULL:!eNULL";
int const verificationDepth = 9;

// Hands OpenSSL the configured pass phrase, or none; never the terminal prompt it would ask otherwise.
int givePassPhrase(char* buffer, int size, int, void* data)
{
    auto const* phrase = static_cast<std::string const*>(data);
    if (phrase->empty() || phrase->size() > static_cast<std::size_t>(size)) {
        return 0;
    }
    std::memcpy(buffer, phrase->data(), phrase->size());
    return static_cast<int>(phrase->size());
}

// The RSA private key of a PEM file. The error names the file, never the pass phrase.
Poco::Crypto::RSAKey loadPrivateKey(std::string const& file, std::string const& passPhrase)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_file(file.c_str(), "r"), &BIO_free);
    if (!bio) {
        throw Poco::OpenFileException("Cannot read the private key file", file);
    }
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_bio_PrivateKey(bio.get(), nullptr, &givePassPhrase, const_cast<std::string*>(&passPhrase)),
        &EVP_PKEY_free);
    if (!key || EVP_PKEY_base_id(key.get()) != EVP_PKEY_RSA) {
        throw Poco::DataFormatException("Cannot load the RSA private key (wrong pass phrase or format)",
                                        file);
    }
    return Poco::Crypto::RSAKey(Poco::Crypto::EVPPKey(key.get()));
}

} // namespace

SSLBuilder::SSLBuilder() = default;

#if ARVOLT_SSL_BUILDER_KEY_FIRST
SSLBuilder::SSLBuilder(std::string privateKeyFile, std::string certificateFile, std::string caLocation,
                       std::string privateKeyPassPhrase)
#else
SSLBuilder::SSLBuilder(std::string certificateFile, std::string privateKeyFile, std::string caLocation,
                       std::string privateKeyPassPhrase)
#endif
    : privateKeyFile_(std::move(privateKeyFile)), certificateFile_(std::move(certificateFile)),
      caLocation_(std::move(caLocation)), privateKeyPassPhrase_(std::move(privateKeyPassPhrase))
{
}

void SSLBuilder::loadDefaultCAs(bool load)
{
    loadDefaultCAs_ = load;
}

Poco::AutoPtr<Poco::Net::Context>
SSLBuilder::getClientSSLContext(Poco::Net::Context::VerificationMode mode) const
{
    Poco::AutoPtr<Poco::Net::Context> context(
        new Poco::Net::Context(Poco::Net::Context::TLSV1_2_CLIENT_USE, "", certificateFile_, caLocation_,
                               mode, verificationDepth, loadDefaultCAs_, cipherList));
    // A context without a client key (Basic authentication, say) loads none.
    if (!privateKeyFile_.empty()) {
        context->usePrivateKey(loadPrivateKey(privateKeyFile_, privateKeyPassPhrase_));
    }
    return context;
}

} // namespace ARVOLT_HTTP_CLIENT_COPY
} // namespace arvolt
