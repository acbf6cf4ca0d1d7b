#pragma once

#include <Poco/Crypto/RSAKey.h>
#include <Poco/OSP/BundleArchive.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace bundlesignature {

// The archive entry that carries the signature.
// Internal linkage: the bundles and the programs that link this library each keep their own copy.
constexpr char const SIGNATURE_ENTRY[] = "META-INF/SIGNATURE";

// Why an archive is refused; the text is the reason.
class SignatureError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The signature entry's text for these entries (name to content, the signature entry itself not
// among them): per entry in name order "<SHA-256 in hex> <name>", then the RSA-SHA256 signature of
// those lines in Base64, each line ending in "\n".
std::string signatureText(std::map<std::string, std::string> const& entries, Poco::Crypto::RSAKey const& key);

// Reads a PEM private key file; SignatureError naming the file when it cannot be read.
Poco::Crypto::RSAKey readPrivateKey(std::string const& path);
// Reads a PEM public key file; SignatureError naming the file when it cannot be read.
Poco::Crypto::RSAKey readPublicKey(std::string const& path);

// Checks an archive's bytes against the trusted keys: every entry (directories too) listed once with
// its digest, nothing unlisted, no name twice in the archive's directory, and a signature one of the
// keys verifies. Throws SignatureError with the reason. Nothing is inflated before the archive's
// layout has been checked, and no entry before the signature over the list has been verified.
void verifyArchive(std::string const& archive, std::vector<Poco::Crypto::RSAKey> const& trustedKeys);

// The archive with its layout checked; SignatureError when it is no sound archive.
Poco::OSP::BundleArchive openArchive(std::string const& archive);
// One entry's bytes, inflated no further than its header's size; a directory entry is empty.
std::string readEntry(Poco::OSP::BundleArchive const& archive, std::string const& name);
// Every entry name of the archive's central directory, in directory order, repeats included;
// SignatureError when the directory cannot be read.
std::vector<std::string> centralDirectoryNames(std::string const& archive);
// The file entries' contents by name; SignatureError when the archive cannot be read.
std::map<std::string, std::string> readEntries(std::string const& archive);

} // namespace bundlesignature
