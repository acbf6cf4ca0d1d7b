#pragma once

#include <memory>
#include <string>
#include <vector>

namespace arvolt {

struct CipherConfig
{
    std::string algorithm;
    std::string passphrase;
};

// Deterministic encryption keyed by a passphrase (no salt), so that an encrypted name or key can
// be found again by encrypting it anew. Strings travel as Base64 without line feeds, blobs raw.
// Usable from several threads at once: every call works on a cipher context of its own.
class CipherUtil
{
public:
    explicit CipherUtil(CipherConfig const& config);
    ~CipherUtil();

    CipherUtil(CipherUtil const&) = delete;
    CipherUtil& operator=(CipherUtil const&) = delete;

    void init(CipherConfig const& config);

    std::string encryptString(std::string const& text) const;
    std::string decryptString(std::string const& text) const;
    std::vector<unsigned char> encryptBlob(std::vector<unsigned char> const& bytes) const;
    std::vector<unsigned char> decryptBlob(std::vector<unsigned char> const& bytes) const;

private:
    class Key;

    std::unique_ptr<Key const> key_;
};

} // namespace arvolt
