#include <bundlesignature/BundleSignature.h>

#include <Poco/Base64Decoder.h>
#include <Poco/Base64Encoder.h>
#include <Poco/Crypto/RSADigestEngine.h>
#include <Poco/DigestEngine.h>
#include <Poco/Exception.h>
#include <Poco/SHA2Engine.h>
#include <Poco/StreamCopier.h>

#include <fstream>
#include <set>
#include <sstream>

namespace bundlesignature {

namespace {

std::string sha256Hex(std::string const& content)
{
    Poco::SHA2Engine engine(Poco::SHA2Engine::SHA_256);
    engine.update(content);
    return Poco::DigestEngine::digestToHex(engine.digest());
}

std::string digestLines(std::map<std::string, std::string> const& entries)
{
    std::string lines;
    for (auto const& entry : entries) {
        lines += sha256Hex(entry.second) + " " + entry.first + "\n";
    }
    return lines;
}

std::string base64(Poco::DigestEngine::Digest const& bytes)
{
    std::ostringstream out;
    Poco::Base64Encoder encoder(out);
    encoder.rdbuf()->setLineLength(0);
    encoder.write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    encoder.close();
    return out.str();
}

Poco::DigestEngine::Digest fromBase64(std::string const& text)
{
    std::istringstream in(text);
    Poco::Base64Decoder decoder(in);
    std::string bytes;
    Poco::StreamCopier::copyToString(decoder, bytes);
    return Poco::DigestEngine::Digest(bytes.begin(), bytes.end());
}

bool verifies(Poco::Crypto::RSAKey const& key, std::string const& lines,
              Poco::DigestEngine::Digest const& signature)
{
    try {
        Poco::Crypto::RSADigestEngine engine(key, "SHA256");
        engine.update(lines);
        return engine.verify(signature);
    } catch (Poco::Exception const&) {
        return false;
    }
}

} // namespace

std::string signatureText(std::map<std::string, std::string> const& entries, Poco::Crypto::RSAKey const& key)
{
    std::string const lines = digestLines(entries);
    Poco::Crypto::RSADigestEngine engine(key, "SHA256");
    engine.update(lines);
    return lines + base64(engine.signature()) + "\n";
}

namespace {

// Reads the PEM text ourselves: OpenSSL's own file path leaks a context when the file is missing.
Poco::Crypto::RSAKey readKey(std::string const& path, bool isPrivate)
{
    std::string const what = isPrivate ? "private" : "public";
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw SignatureError("cannot read the " + what + " key '" + path + "': the file cannot be opened");
    std::stringstream pem;
    pem << file.rdbuf();
    try {
        return isPrivate ? Poco::Crypto::RSAKey(nullptr, &pem, "") : Poco::Crypto::RSAKey(&pem, nullptr, "");
    } catch (Poco::Exception const& e) {
        throw SignatureError("cannot read the " + what + " key '" + path + "': " + e.displayText());
    }
}

} // namespace

Poco::Crypto::RSAKey readPrivateKey(std::string const& path)
{
    return readKey(path, true);
}

Poco::Crypto::RSAKey readPublicKey(std::string const& path)
{
    return readKey(path, false);
}

void verifyArchive(std::string const& archive, std::vector<Poco::Crypto::RSAKey> const& trustedKeys)
{
    if (trustedKeys.empty()) {
        throw SignatureError("no trusted key is configured");
    }
    std::set<std::string> seen;
    for (auto const& name : centralDirectoryNames(archive)) {
        if (!seen.insert(name).second) {
            throw SignatureError("the entry '" + name + "' appears more than once");
        }
    }
    std::map<std::string, std::string> entries = readEntries(archive);
    auto const signature = entries.find(SIGNATURE_ENTRY);
    if (signature == entries.end()) {
        throw SignatureError("the archive is not signed");
    }
    std::string const text = signature->second;
    entries.erase(signature);

    // The listed lines, then the signature line.
    std::istringstream lines(text);
    std::map<std::string, std::string> listed;
    std::string signed_;
    std::string signatureLine;
    for (std::string line; std::getline(lines, line);) {
        if (!signatureLine.empty()) {
            throw SignatureError("the signature entry is malformed");
        }
        std::size_t const blank = line.find(' ');
        if (blank == std::string::npos) {
            signatureLine = line;
            continue;
        }
        std::string const name = line.substr(blank + 1);
        if (!listed.emplace(name, line.substr(0, blank)).second) {
            throw SignatureError("the entry '" + name + "' is listed more than once");
        }
        signed_ += line + "\n";
    }
    if (signatureLine.empty()) {
        throw SignatureError("the signature entry is malformed");
    }
    for (auto const& entry : listed) {
        auto const present = entries.find(entry.first);
        if (present == entries.end()) {
            throw SignatureError("the signed entry '" + entry.first + "' is missing");
        }
        if (sha256Hex(present->second) != entry.second) {
            throw SignatureError("the entry '" + entry.first + "' was changed");
        }
    }
    for (auto const& entry : entries) {
        if (listed.count(entry.first) == 0) {
            throw SignatureError("the entry '" + entry.first + "' is not signed");
        }
    }
    Poco::DigestEngine::Digest const bytes = fromBase64(signatureLine);
    for (auto const& key : trustedKeys) {
        if (verifies(key, signed_, bytes)) {
            return;
        }
    }
    throw SignatureError("the signature is not made by a trusted key");
}

} // namespace bundlesignature
