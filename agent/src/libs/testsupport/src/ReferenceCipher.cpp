/*
 * Encrypts bytes or text with a passphrase through OpenSSL: MD5 in 2000 rounds without salt makes
 * the key, AES-128 in ECB mode with padding encrypts, and text is then encoded as Base64. Nothing
 * random enters, so equal input gives equal output.
 */
#include <arvolt/testsupport/ReferenceCipher.h>

#include <openssl/evp.h>

namespace arvolt {
namespace testsupport {

std::vector<unsigned char> referenceBlobEncryption(std::string const& passphrase,
                                                   std::vector<unsigned char> const& bytes)
{
    unsigned char key[EVP_MAX_KEY_LENGTH];
    unsigned char iv[EVP_MAX_IV_LENGTH];
    EVP_BytesToKey(EVP_aes_128_ecb(), EVP_md5(), nullptr,
                   reinterpret_cast<unsigned char const*>(passphrase.data()),
                   static_cast<int>(passphrase.size()), 2000, key, iv);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key, nullptr);
    // Padding adds 1 to 16 bytes, so 16 bytes of input become 32; the spare room is cut off below.
    std::vector<unsigned char> out(bytes.size() + 32);
    int length = 0;
    int tail = 0;
    EVP_EncryptUpdate(ctx, out.data(), &length, bytes.data(), static_cast<int>(bytes.size()));
    EVP_EncryptFinal_ex(ctx, out.data() + length, &tail);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<std::size_t>(length + tail));
    return out;
}

std::string referenceEncryption(std::string const& passphrase, std::string const& text)
{
    std::vector<unsigned char> const out =
        referenceBlobEncryption(passphrase, std::vector<unsigned char>(text.begin(), text.end()));
    // Four characters for every three bytes begun, plus the closing zero that EVP_EncodeBlock
    // writes but does not count: 16 bytes need 24 + 1.
    std::vector<unsigned char> encoded(4 * ((out.size() + 2) / 3) + 1);
    int const encodedLength = EVP_EncodeBlock(encoded.data(), out.data(), static_cast<int>(out.size()));
    return std::string(encoded.begin(), encoded.begin() + encodedLength);
}

} // namespace testsupport
} // namespace arvolt
