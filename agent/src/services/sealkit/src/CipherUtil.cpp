#include <arvolt/sealkit/CipherUtil.h>

#include <Poco/Base64Decoder.h>
#include <Poco/Base64Encoder.h>
#include <Poco/Crypto/CipherKey.h>
#include <Poco/Crypto/CryptoException.h>
#include <Poco/StreamCopier.h>

#include <openssl/evp.h>

#include <sstream>

namespace arvolt {

// Key and initialisation vector as Poco Crypto derives them, with the cipher fetched once. The
// Poco cipher's string calls cost some microseconds a record in stream objects and in looking the
// cipher up again for every context; the output is the same.
class CipherUtil::Key
{
public:
    explicit Key(CipherConfig const& config)
        : key_(config.algorithm, config.passphrase, "", 2000, "md5"),
          cipher_(EVP_CIPHER_fetch(nullptr, key_.name().c_str(), nullptr))
    {
        if (cipher_ == nullptr)
            throw Poco::Crypto::OpenSSLException("Cannot fetch the cipher " + key_.name());
    }
    ~Key() { EVP_CIPHER_free(cipher_); }
    Key(Key const&) = delete;
    Key& operator=(Key const&) = delete;

    enum Direction { Decrypt = 0, Encrypt = 1 };

    // Bytes is std::string or std::vector<unsigned char>.
    template <typename Bytes> Bytes transform(Bytes const& in, Direction direction) const
    {
        std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)> context(EVP_CIPHER_CTX_new(),
                                                                           &EVP_CIPHER_CTX_free);
        auto const& iv = key_.getIV();
        if (!context || EVP_CipherInit_ex(context.get(), cipher_, nullptr, key_.getKey().data(),
                                          iv.empty() ? nullptr : iv.data(), direction) != 1)
            throw Poco::Crypto::OpenSSLException();
        Bytes out(in.size() + static_cast<std::size_t>(EVP_CIPHER_CTX_get_block_size(context.get())), 0);
        auto* const begin = reinterpret_cast<unsigned char*>(&out[0]);
        int written = 0;
        int tail = 0;
        if (EVP_CipherUpdate(context.get(), begin, &written,
                             reinterpret_cast<unsigned char const*>(in.data()),
                             static_cast<int>(in.size())) != 1 ||
            EVP_CipherFinal_ex(context.get(), begin + written, &tail) != 1)
            throw Poco::Crypto::OpenSSLException();
        out.resize(static_cast<std::size_t>(written + tail));
        return out;
    }

private:
    Poco::Crypto::CipherKey key_;
    EVP_CIPHER* cipher_;
};

CipherUtil::CipherUtil(CipherConfig const& config)
{
    init(config);
}

CipherUtil::~CipherUtil() = default;

void CipherUtil::init(CipherConfig const& config)
{
    key_ = std::make_unique<Key const>(config);
}

std::string CipherUtil::encryptString(std::string const& text) const
{
    std::ostringstream sink;
    Poco::Base64Encoder encoder(sink);
    encoder.rdbuf()->setLineLength(0);
    encoder << key_->transform(text, Key::Encrypt);
    encoder.close();
    return sink.str();
}

std::string CipherUtil::decryptString(std::string const& text) const
{
    std::istringstream source(text);
    Poco::Base64Decoder decoder(source);
    std::string decoded;
    Poco::StreamCopier::copyToString(decoder, decoded);
    return key_->transform(decoded, Key::Decrypt);
}

std::vector<unsigned char> CipherUtil::encryptBlob(std::vector<unsigned char> const& bytes) const
{
    return key_->transform(bytes, Key::Encrypt);
}

std::vector<unsigned char> CipherUtil::decryptBlob(std::vector<unsigned char> const& bytes) const
{
    return key_->transform(bytes, Key::Decrypt);
}

} // namespace arvolt
