/*
 * Makes and checks the text of the signature entry. Signing hashes each entry, joins the digest
 * lines and signs them as one string. Verification goes the other way: it splits the text, proves
 * the lines against the trusted keys and only then compares each digest with the entry's bytes.
 * Both sides must agree byte for byte on the line format, so digestLines and parseSignature have
 * to be changed together.
 */
#include <bundlesignature/BundleSignature.h>

#include <Poco/Base64Decoder.h>
#include <Poco/Base64Encoder.h>
#include <Poco/Crypto/RSADigestEngine.h>
#include <Poco/DigestEngine.h>
#include <Poco/Exception.h>
#include <Poco/SHA2Engine.h>
#include <Poco/StreamCopier.h>

#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>

namespace bundlesignature {

namespace {

// Gives 64 lower-case hex digits. verifyArchive compares them as text, so a list with upper-case
// digits would not match.
std::string sha256Hex(std::string const& content)
{
    Poco::SHA2Engine engine(Poco::SHA2Engine::SHA_256);
    engine.update(content);
    return Poco::DigestEngine::digestToHex(engine.digest());
}

// The map's order fixes the order of the lines, so the same entries give the same text to sign.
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
    // Turns off line wrapping. The signature must stay on one line because parseSignature rejects
    // another line after it.
    encoder.rdbuf()->setLineLength(0);
    encoder.write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Writes the last group and its padding; the text is incomplete before this.
    encoder.close();
    return out.str();
}

// The number of decoded bytes is not judged here; a signature of the wrong length is left for
// verifies to turn down.
Poco::DigestEngine::Digest fromBase64(std::string const& text)
{
    std::istringstream in(text);
    Poco::Base64Decoder decoder(in);
    std::string bytes;
    try {
        Poco::StreamCopier::copyToString(decoder, bytes);
    } catch (Poco::Exception const&) {
        throw SignatureError("the signature entry is malformed");
    }
    return Poco::DigestEngine::Digest(bytes.begin(), bytes.end());
}

// An exception counts as a mismatch with this key, so that verifyArchive can go on to the next
// one.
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
    // The signed string includes the newline after the last digest line, which parseSignature has
    // to restore.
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
        // The constructor takes the public stream first and the private one second, so isPrivate
        // decides which place pem fills.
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

namespace {

// The most a signature entry can need for these entries: a digest line each and the signature line
// of a key of up to 8192 bits.
std::uint64_t largestSignatureText(std::vector<std::string> const& names)
{
    // An 8192-bit signature has 1024 bytes, which is 1368 characters in Base64 plus a newline, so
    // 2048 leaves room.
    std::uint64_t size = 2048;
    for (auto const& name : names) {
        // Hex digest, blank, name and newline: a 13-byte name adds 79.
        size += 64 + 1 + name.size() + 1;
    }
    return size;
}

// signedLines keeps the text the signature covers in the order received, while listed holds the
// same lines for lookup by name.
struct SignatureLines
{
    std::map<std::string, std::string> listed; // name -> digest
    std::string signedLines;
    std::string signatureLine;
};

SignatureLines parseSignature(std::string const& text)
{
    SignatureLines parsed;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // The signature line has to be the last one; whatever follows it would be covered by no
        // signature.
        if (!parsed.signatureLine.empty()) {
            throw SignatureError("the signature entry is malformed");
        }
        // Base64 contains no blank, which tells the signature line from the digest lines.
        // Splitting at the first blank keeps names with spaces whole: "ab12 my file.txt" gives the
        // name "my file.txt".
        std::size_t const blank = line.find(' ');
        if (blank == std::string::npos) {
            parsed.signatureLine = line;
            continue;
        }
        std::string const name = line.substr(blank + 1);
        if (!parsed.listed.emplace(name, line.substr(0, blank)).second) {
            throw SignatureError("the entry '" + name + "' is listed more than once");
        }
        // getline() has removed the newline, and the signature verifies only with it put back.
        parsed.signedLines += line + "\n";
    }
    if (parsed.signatureLine.empty()) {
        throw SignatureError("the signature entry is malformed");
    }
    return parsed;
}

} // namespace

// Accepts an archive by returning; every refusal is an exception. The steps build on each other,
// so their order must be kept.
void verifyArchive(std::string const& archive, std::vector<Poco::Crypto::RSAKey> const& trustedKeys)
{
    if (trustedKeys.empty()) {
        throw SignatureError("no trusted key is configured");
    }
    // The names are read within the archive's own bytes; a zip reader, which would believe what the
    // records claim, comes only after the layout check.
    std::vector<std::string> const names = centralDirectoryNames(archive);
    std::set<std::string> seen;
    for (auto const& name : names) {
        // With two entries of one name, the digest check could read one of them while another
        // reader hands out the other.
        if (!seen.insert(name).second) {
            throw SignatureError("the entry '" + name + "' appears more than once");
        }
    }
    Poco::OSP::BundleArchive const zip = openArchive(archive);
    Poco::UInt32 crc = 0;
    Poco::UInt64 size = 0;
    if (!zip.info(SIGNATURE_ENTRY, crc, size)) {
        throw SignatureError("the archive is not signed");
    }
    // info() tells the size without inflating anything, so an oversized entry is refused before
    // readEntry unpacks it.
    if (size > largestSignatureText(names)) {
        throw SignatureError("the signature entry is larger than any list of these entries");
    }
    SignatureLines const signature = parseSignature(readEntry(zip, SIGNATURE_ENTRY));

    // The list must be the signer's before any listed entry is inflated.
    Poco::DigestEngine::Digest const bytes = fromBase64(signature.signatureLine);
    bool trusted = false;
    for (auto const& key : trustedKeys) {
        // One matching key is enough. What is verified is the received text, not digests
        // recomputed from the archive.
        if (verifies(key, signature.signedLines, bytes)) {
            trusted = true;
            break;
        }
    }
    if (!trusted) {
        throw SignatureError("the signature is not made by a trusted key");
    }
    // First direction: whatever is listed must be in the archive. The signature entry may not be
    // listed, since it cannot contain its own digest.
    for (auto const& entry : signature.listed) {
        if (seen.count(entry.first) == 0 || entry.first == SIGNATURE_ENTRY) {
            throw SignatureError("the signed entry '" + entry.first + "' is missing");
        }
    }
    // Other direction: an added entry fails here. After both loops the list and the archive name
    // the same entries, so the digest loop below leaves none out.
    for (auto const& name : names) {
        if (name != SIGNATURE_ENTRY && signature.listed.count(name) == 0) {
            throw SignatureError("the entry '" + name + "' is not signed");
        }
    }
    for (auto const& entry : signature.listed) {
        // A directory reads as empty, so its line must carry the digest of empty content.
        if (sha256Hex(readEntry(zip, entry.first)) != entry.second) {
            throw SignatureError("the entry '" + entry.first + "' was changed");
        }
    }
}

} // namespace bundlesignature
