#include <arvolt/sealkit/CipherUtil.h>

#include <Poco/Base64Decoder.h>
#include <Poco/Base64Encoder.h>
#include <Poco/Crypto/CipherKey.h>
#include <Poco/Crypto/CryptoException.h>
#include <Poco/StreamCopier.h>

#include <openssl/err.h>
#include <openssl/evp.h>

#include <mutex>
#include <sstream>

namespace arvolt {

namespace {

using Context = std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)>;

// The exception takes its text from the thread's error queue; what it leaves there is cleared, so
// failed records do not pile up entries on a long-lived thread.
[[noreturn]] void throwOpenSSLFailure()
{
    Poco::Crypto::OpenSSLException failure;
    ERR_clear_error();
    throw failure;
}

Context newContext()
{
    Context context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context)
        throwOpenSSLFailure();
    return context;
}

} // namespace

// Key and initialisation vector as Poco Crypto derives them, with the cipher fetched once. The
// Poco cipher's string calls cost some microseconds a record in stream objects, in looking the
// cipher up again and in a new context for every call; the output is the same. Contexts are kept
// for the next call, one per call at a time, so that threads can share the cipher.
class CipherUtil::Key
{
public:
    enum Direction { Decrypt = 0, Encrypt = 1 };

    explicit Key(CipherConfig const& config)
        : key_(config.algorithm, config.passphrase, "", 2000, "md5"),
          cipher_(EVP_CIPHER_fetch(nullptr, key_.name().c_str(), nullptr))
    {
        if (cipher_ == nullptr)
            throw Poco::Crypto::OpenSSLException("Cannot fetch the cipher " + key_.name());
    }
    ~Key()
    {
        for (auto* contexts : {&idle_[Decrypt], &idle_[Encrypt]})
            for (EVP_CIPHER_CTX* context : *contexts)
                EVP_CIPHER_CTX_free(context);
        EVP_CIPHER_free(cipher_);
    }
    Key(Key const&) = delete;
    Key& operator=(Key const&) = delete;

    // Bytes is std::string or std::vector<unsigned char>.
    template <typename Bytes> Bytes transform(Bytes const& in, Direction direction) const
    {
        Context context = take(direction);
        Bytes out(in.size() + static_cast<std::size_t>(EVP_CIPHER_CTX_get_block_size(context.get())), 0);
        auto* const begin = reinterpret_cast<unsigned char*>(&out[0]);
        int written = 0;
        int tail = 0;
        if (EVP_CipherUpdate(context.get(), begin, &written,
                             reinterpret_cast<unsigned char const*>(in.data()),
                             static_cast<int>(in.size())) != 1 ||
            EVP_CipherFinal_ex(context.get(), begin + written, &tail) != 1)
            // The failed context goes with the exception.
            throwOpenSSLFailure();
        out.resize(static_cast<std::size_t>(written + tail));
        giveBack(std::move(context), direction);
        return out;
    }

private:
    // A kept context, set back to the start (the key stays, the IV is set again), or a new one.
    Context take(Direction direction) const
    {
        Context context(nullptr, &EVP_CIPHER_CTX_free);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto& idle = idle_[direction];
            if (!idle.empty()) {
                context.reset(idle.back());
                idle.pop_back();
            }
        }
        auto const& iv = key_.getIV();
        unsigned char const* const ivBytes = iv.empty() ? nullptr : iv.data();
        bool const fresh = !context;
        if (fresh)
            context = newContext();
        if (EVP_CipherInit_ex(context.get(), fresh ? cipher_ : nullptr, nullptr,
                              fresh ? key_.getKey().data() : nullptr, ivBytes, direction) != 1)
            throwOpenSSLFailure();
        return context;
    }

    void giveBack(Context context, Direction direction) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        idle_[direction].push_back(context.get());
        context.release();
    }

    Poco::Crypto::CipherKey key_;
    EVP_CIPHER* cipher_;
    mutable std::mutex mutex_;
    mutable std::vector<EVP_CIPHER_CTX*> idle_[2];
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
