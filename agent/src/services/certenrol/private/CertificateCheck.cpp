/*
 * Decides whether an enrolment answer may be used as the device's certificate chain. The text is
 * read block by block through OpenSSL, keeping the first certificate as the leaf, and then the
 * leaf's public key and validity period are checked. publicKeyDer produces the key bytes that
 * acceptableChain expects for this comparison. Anything that fails to parse gives false or an
 * empty string, not an exception.
 */
#include "CertificateCheck.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstring>
#include <memory>

namespace arvolt {

namespace {

struct BioFree
{
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Free
{
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct OpenSSLFree
{
    void operator()(void* data) const { OPENSSL_free(data); }
};

using Certificate = std::unique_ptr<X509, X509Free>;
using Buffer = std::unique_ptr<unsigned char, OpenSSLFree>;

// Takes ownership of the buffer OpenSSL allocated and frees it even when the length reports a
// failure, in which case the result is empty.
std::string der(unsigned char* data, int length)
{
    Buffer const owned(data);
    return length > 0 ? std::string(reinterpret_cast<char const*>(data), static_cast<std::size_t>(length))
                      : std::string();
}

// The next PEM block as a certificate; null at the end (done set) or when the block is not a whole
// certificate.
Certificate nextCertificate(BIO* bio, bool& done)
{
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long length = 0;
    // Clears older errors of this thread, so that the error examined below stems from this read.
    ERR_clear_error();
    if (PEM_read_bio(bio, &name, &header, &data, &length) != 1) {
        unsigned long const error = ERR_peek_last_error();
        // Finding no further start line is the normal end of the text. Any other error leaves done
        // false, which the caller treats as a broken block.
        done = ERR_GET_LIB(error) == ERR_LIB_PEM && ERR_GET_REASON(error) == PEM_R_NO_START_LINE;
        ERR_clear_error();
        return nullptr;
    }
    Buffer const ownedName(reinterpret_cast<unsigned char*>(name));
    Buffer const ownedHeader(reinterpret_cast<unsigned char*>(header));
    Buffer const ownedData(data);
    if (std::strcmp(name, PEM_STRING_X509) != 0) {
        return nullptr;
    }
    unsigned char const* cursor = data;
    Certificate certificate(d2i_X509(nullptr, &cursor, length));
    // d2i_X509 moves the cursor past what it parsed; if it stops short of the end, the block holds
    // extra bytes and is refused.
    if (certificate && cursor != data + length) {
        certificate.reset();
    }
    return certificate;
}

std::size_t countOf(std::string const& text, std::string const& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

} // namespace

std::string publicKeyDer(rsa_st* key)
{
    // A null pointer makes OpenSSL allocate the output, which der then frees.
    unsigned char* data = nullptr;
    int const length = key == nullptr ? 0 : i2d_RSA_PUBKEY(key, &data);
    return der(data, length);
}

bool acceptableChain(std::string const& text, std::string const& leafPublicKeyDer)
{
    // An empty key must be refused here: a failed encoding of the leaf's key is also empty and
    // would otherwise compare equal.
    if (leafPublicKeyDer.empty() || text.empty()) {
        return false;
    }
    // The BIO reads the string's memory without copying it, so text must outlive it.
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    if (!bio) {
        return false;
    }
    Certificate leaf;
    std::size_t blocks = 0;
    for (bool done = false; !done;) {
        Certificate certificate = nextCertificate(bio.get(), done);
        if (!certificate) {
            if (!done) {
                return false;
            }
            break;
        }
        ++blocks;
        if (!leaf) {
            leaf = std::move(certificate);
        }
    }
    // Text between the blocks is skipped by the reader; a begin line it did not take as a block is not.
    if (!leaf || blocks != countOf(text, "-----BEGIN ")) {
        return false;
    }
    EVP_PKEY* const key = X509_get0_pubkey(leaf.get());
    if (key == nullptr) {
        return false;
    }
    unsigned char* data = nullptr;
    // Both this call and i2d_RSA_PUBKEY write the SubjectPublicKeyInfo form, so equal RSA keys
    // give equal bytes.
    int const length = i2d_PUBKEY(key, &data);
    if (der(data, length) != leafPublicKeyDer) {
        return false;
    }
    // X509_cmp_current_time returns 0 on an error, so the strict comparisons also refuse a date
    // that cannot be read.
    return X509_cmp_current_time(X509_get0_notBefore(leaf.get())) < 0 &&
           X509_cmp_current_time(X509_get0_notAfter(leaf.get())) > 0;
}

} // namespace arvolt
