#include <arvolt/certkit/OpenSSLUtil.h>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>

namespace arvolt {
namespace utils {

namespace {

struct BioFree
{
    void operator()(BIO* bio) const { BIO_free_all(bio); }
};
struct BignumFree
{
    void operator()(BIGNUM* number) const { BN_free(number); }
};
struct RequestFree
{
    void operator()(X509_REQ* request) const { X509_REQ_free(request); }
};
struct KeyHolderFree
{
    void operator()(EVP_PKEY* holder) const { EVP_PKEY_free(holder); }
};

using Bio = std::unique_ptr<BIO, BioFree>;

// Every pending byte of the buffer; empty when none.
std::string pending(BIO* bio)
{
    std::string text;
    long const size = BIO_ctrl_pending(bio);
    if (size > 0) {
        text.resize(static_cast<std::size_t>(size));
        int const read = BIO_read(bio, &text[0], static_cast<int>(size));
        text.resize(read > 0 ? static_cast<std::size_t>(read) : 0);
    }
    return text;
}

bool addEntry(X509_NAME* name, char const* field, std::string const& value)
{
    return X509_NAME_add_entry_by_txt(name, field, MBSTRING_ASC,
                                      reinterpret_cast<unsigned char const*>(value.data()),
                                      static_cast<int>(value.size()), -1, 0) == 1;
}

} // namespace

rsa_st* OpenSSLUtil::generateRSAPrivateKey(int bits, std::string const& passPhrase, std::string& pemOut) const
{
    std::unique_ptr<BIGNUM, BignumFree> exponent(BN_new());
    if (!exponent || BN_set_word(exponent.get(), RSA_F4) != 1) {
        return nullptr;
    }
    RSA* key = RSA_new();
    if (key == nullptr) {
        return nullptr;
    }
    if (RSA_generate_key_ex(key, bits, exponent.get(), nullptr) != 1) {
        RSA_free(key);
        return nullptr;
    }
    Bio bio(BIO_new(BIO_s_mem()));
    if (bio) {
        if (passPhrase.empty()) {
            PEM_write_bio_RSAPrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
        } else {
            // OpenSSL reads the pass phrase only; the cast is its old signature.
            auto* phrase = reinterpret_cast<unsigned char*>(const_cast<char*>(passPhrase.data()));
            PEM_write_bio_RSAPrivateKey(bio.get(), key, EVP_des_ede3_cbc(), phrase,
                                        static_cast<int>(passPhrase.size()), nullptr, nullptr);
        }
        std::string text = pending(bio.get());
        if (!text.empty()) {
            pemOut = std::move(text);
        }
    }
    return key;
}

void OpenSSLUtil::generateX509CSR_RSA(rsa_st* key, CertificateConfig const& config, std::string& pemOut) const
{
    if (key == nullptr) {
        return;
    }
    std::unique_ptr<X509_REQ, RequestFree> request(X509_REQ_new());
    // Version 0 is PKCS#10 version 1, the only one there is.
    if (!request || X509_REQ_set_version(request.get(), 0) != 1) {
        return;
    }
    X509_NAME* subject = X509_REQ_get_subject_name(request.get());
    if (!addEntry(subject, "C", config.country) || !addEntry(subject, "ST", config.state) ||
        !addEntry(subject, "L", config.locality) || !addEntry(subject, "O", config.organization) ||
        !addEntry(subject, "CN", config.commonName)) {
        return;
    }
    // The holder takes a reference of its own, so that a failure below leaves the caller's intact.
    std::unique_ptr<EVP_PKEY, KeyHolderFree> holder(EVP_PKEY_new());
    if (!holder || EVP_PKEY_set1_RSA(holder.get(), key) != 1) {
        return;
    }
    if (X509_REQ_set_pubkey(request.get(), holder.get()) != 1 ||
        X509_REQ_sign(request.get(), holder.get(), EVP_sha1()) <= 0) {
        return;
    }
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509_REQ(bio.get(), request.get()) != 1) {
        return;
    }
    std::string text = pending(bio.get());
    if (text.empty()) {
        return;
    }
    pemOut = std::move(text);
    // The request owns the key now: the caller's reference goes with the holder.
    RSA_free(key);
}

bool OpenSSLUtil::validateCertificate(std::string const& text) const
{
    return text.find("-----BEGIN CERTIFICATE-----") != std::string::npos;
}

} // namespace utils
} // namespace arvolt
