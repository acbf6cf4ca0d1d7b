#include <arvolt/sealkit/CipherUtil.h>

#include <Poco/Crypto/Cipher.h>
#include <Poco/Crypto/CipherFactory.h>
#include <Poco/Crypto/CipherKey.h>

namespace arvolt {

CipherUtil::CipherUtil(CipherConfig const& config)
{
    init(config);
}

CipherUtil::~CipherUtil() = default;

void CipherUtil::init(CipherConfig const& config)
{
    Poco::Crypto::CipherKey key(config.algorithm, config.passphrase, "", 2000, "md5");
    cipher_ = Poco::Crypto::CipherFactory::defaultFactory().createCipher(key);
}

std::string CipherUtil::encryptString(std::string const& text) const
{
    return cipher_->encryptString(text, Poco::Crypto::Cipher::ENC_BASE64_NO_LF);
}

std::string CipherUtil::decryptString(std::string const& text) const
{
    return cipher_->decryptString(text, Poco::Crypto::Cipher::ENC_BASE64_NO_LF);
}

std::vector<unsigned char> CipherUtil::encryptBlob(std::vector<unsigned char> const& bytes) const
{
    std::string const out =
        cipher_->encryptString(std::string(bytes.begin(), bytes.end()), Poco::Crypto::Cipher::ENC_NONE);
    return std::vector<unsigned char>(out.begin(), out.end());
}

std::vector<unsigned char> CipherUtil::decryptBlob(std::vector<unsigned char> const& bytes) const
{
    std::string const out =
        cipher_->decryptString(std::string(bytes.begin(), bytes.end()), Poco::Crypto::Cipher::ENC_NONE);
    return std::vector<unsigned char>(out.begin(), out.end());
}

} // namespace arvolt
