/*
 * Runs the azurite blob server as a child process on a free loopback port and talks to it over
 * plain HTTP. The constructor signs an access token, launches the server, waits until its port
 * accepts connections and creates the container. Every later request or URL carries that token in
 * its query, and call() opens a new connection for each request. missing() can be asked beforehand
 * whether the server can run at all. Blobs live in the server's memory, so they go when the
 * destructor kills it.
 */
#include <arvolt/testsupport/Azurite.h>

#include <arvolt/testsupport/Programs.h>
#include <arvolt/testsupport/WaitUntil.h>

#include <Poco/Base64Decoder.h>
#include <Poco/Base64Encoder.h>
#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/HMACEngine.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Process.h>
#include <Poco/SHA2Engine.h>
#include <Poco/StreamCopier.h>
#include <Poco/URI.h>

#include <sstream>

namespace arvolt {
namespace testsupport {

namespace {

std::string const account = "devstoreaccount1";
// The development key that azurite publishes for its fixed account.
std::string const accountKey =
    "Eby8vdM02xNOcqFlqUwJPLlmEtlCDXJ1OUzFT50uSRZ6IFsuFq2UVErCz4I6tq/K1SZFPTOtr/KBHBeksoGMGw==";
std::string const azuriteScript = AZURITE_BLOB;

// Poco's HMACEngine creates its hash engine without arguments and reads these two constants from
// the type. SHA2Engine takes its variant as an argument, so this class fixes it to SHA-256, with
// blocks of 64 bytes and digests of 32.
class SHA256Engine : public Poco::SHA2Engine
{
public:
    enum { BLOCK_SIZE = 64, DIGEST_SIZE = 32 };
    SHA256Engine() : Poco::SHA2Engine(Poco::SHA2Engine::SHA_256) {}
};

std::string base64(std::string const& bytes)
{
    std::ostringstream out;
    Poco::Base64Encoder encoder(out);
    // Zero turns off the line breaks that the encoder otherwise puts into long output.
    encoder.rdbuf()->setLineLength(0);
    encoder << bytes;
    // Closing writes the last incomplete group with its padding, so it has to come before str():
    // "a" gives "YQ==".
    encoder.close();
    return out.str();
}

std::string unbase64(std::string const& text)
{
    std::istringstream in(text);
    Poco::Base64Decoder decoder(in);
    std::string bytes;
    Poco::StreamCopier::copyToString(decoder, bytes);
    return bytes;
}

std::string accountSas()
{
    std::string const permissions = "racwdl", services = "b", types = "sco", expiry = "2099-01-01T00:00:00Z",
                      version = "2019-12-12";
    // The server rebuilds this text from the query and compares signatures, so the order and each
    // newline count. Fields left out keep their newline: the start time before the expiry, and the
    // address range and protocol after it.
    std::string const toSign = account + "\n" + permissions + "\n" + services + "\n" + types + "\n\n" +
                               expiry + "\n\n\n" + version + "\n";
    Poco::HMACEngine<SHA256Engine> hmac(unbase64(accountKey));
    hmac.update(toSign);
    Poco::DigestEngine::Digest const& digest = hmac.digest();
    std::string signature;
    // These base64 characters have a meaning of their own in a query, where "+" can be read as a
    // space, so "+" becomes "%2B".
    Poco::URI::encode(base64(std::string(digest.begin(), digest.end())), "+/=", signature);
    return "sv=" + version + "&ss=" + services + "&srt=" + types + "&sp=" + permissions + "&se=" + expiry +
           "&sig=" + signature;
}

struct Answer
{
    int status;
    std::string body;
};

Answer call(std::uint16_t port, std::string const& method, std::string const& target,
            std::string const& body = "", std::string const& extraHeader = "")
{
    Poco::Net::HTTPClientSession session("127.0.0.1", port);
    Poco::Net::HTTPRequest request(method, target, Poco::Net::HTTPMessage::HTTP_1_1);
    // Set for an empty body too, so a PUT without content says that its length is 0.
    request.setContentLength(static_cast<std::streamsize>(body.size()));
    if (!extraHeader.empty()) {
        request.set(extraHeader.substr(0, extraHeader.find(':')),
                    extraHeader.substr(extraHeader.find(':') + 1));
    }
    session.sendRequest(request) << body;
    Poco::Net::HTTPResponse response;
    std::istream& in = session.receiveResponse(response);
    Answer answer{response.getStatus(), ""};
    // The stream belongs to the session, which ends with this function, so the body is copied out
    // first. An error status does not throw; callers check it and can quote the body.
    Poco::StreamCopier::copyToString(in, answer.body);
    return answer;
}

std::string encodedName(std::string const& name)
{
    std::string encoded;
    // The slash is encoded as well, so "a/b" becomes "a%2Fb" and stays one path segment.
    Poco::URI::encode(name, "/?#[]@&=+;:", encoded);
    return encoded;
}

// One attempt of at most a second. A refused or timed-out connection counts as not yet listening,
// so waitUntil() can ask again.
bool listening(std::uint16_t port)
{
    try {
        Poco::Net::StreamSocket socket;
        socket.connect(Poco::Net::SocketAddress("127.0.0.1", port), Poco::Timespan(1, 0));
        return true;
    } catch (Poco::Exception const&) {
        return false;
    }
}

} // namespace

std::string const Azurite::container = "uploads";

struct Azurite::Process
{
    explicit Process(Poco::ProcessHandle h) : handle(h) {}
    Poco::ProcessHandle handle;
};

// Returns an empty string when both the script and node are found, otherwise the reason. Any
// exception from running node is taken to mean that it is not installed.
std::string Azurite::missing()
{
    if (!Poco::File(azuriteScript).exists()) {
        return "azurite is not installed (scripts/setup installs it with npm ci in scripts/npm)";
    }
    try {
        arvolt::testsupport::runProgram("node", {"--version"});
    } catch (std::exception const&) {
        return "node is not installed";
    }
    return "";
}

Azurite::Azurite() : port_(arvolt::testsupport::freePort()), sas_(accountSas())
{
    // Without telemetry: it would resolve and reach hosts off the loopback, and it books every
    // request on the server's one thread.
    std::vector<std::string> const args = {azuriteScript,
                                           "--inMemoryPersistence",
                                           "--silent",
                                           "--disableTelemetry",
                                           "--blobHost",
                                           "127.0.0.1",
                                           "--blobPort",
                                           std::to_string(port_),
                                           "--skipApiVersionCheck"};
    process_.reset(new Process(Poco::Process::launch("node", args)));
    // The launch returns before the server has opened its port, and the container request below
    // would be refused if sent at once.
    if (!arvolt::testsupport::waitUntil([this] { return listening(port_); })) {
        throw Poco::RuntimeException("azurite did not start listening");
    }
    // With restype=container the PUT creates a container instead of a blob; 201 is the answer for
    // one newly created.
    Answer const created = call(port_, "PUT", "/" + account + "/" + container + "?restype=container&" + sas_);
    if (created.status != 201) {
        throw Poco::RuntimeException("azurite refused the container: " + created.body);
    }
}

Azurite::~Azurite()
{
    Poco::Process::kill(process_->handle);
    // Waiting after the kill collects the child, so it is gone when the destructor returns.
    process_->handle.wait();
}

std::string Azurite::storageUrl() const
{
    // The blob name placeholder stays in the text as it is; url() is the one that gives a complete
    // address.
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + account + "/" + container + "/<blobname>?" +
           sas_;
}

std::string Azurite::url(std::string const& pathAndQuery) const
{
    // The token is joined to whatever query is there: "a.txt" gets "?" before it,
    // "a.txt?comp=block" gets "&". The path is not encoded here, so the caller passes it ready for
    // a URL.
    std::string const separator = pathAndQuery.find('?') == std::string::npos ? "?" : "&";
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + account + "/" + container + "/" +
           pathAndQuery + separator + sas_;
}

std::string Azurite::blob(std::string const& name) const
{
    Answer const answer =
        call(port_, "GET", "/" + account + "/" + container + "/" + encodedName(name) + "?" + sas_);
    if (answer.status != 200) {
        throw Poco::NotFoundException("blob " + name + ": " + std::to_string(answer.status));
    }
    return answer.body;
}

std::vector<std::uint64_t> Azurite::uncommittedBlockSizes(std::string const& name) const
{
    Answer const answer = call(port_, "GET",
                               "/" + account + "/" + container + "/" + encodedName(name) +
                                   "?comp=blocklist&blocklisttype=uncommitted&" + sas_);
    std::vector<std::uint64_t> sizes;
    // The server does not know a blob without any blocks, which here means an empty list and not a
    // failure.
    if (answer.status == 404) {
        return sizes;
    }
    if (answer.status != 200) {
        throw Poco::RuntimeException("azurite refused the block list: " + answer.body);
    }
    std::string const open = "<Size>";
    for (std::size_t at = answer.body.find(open); at != std::string::npos;
         at = answer.body.find(open, at + 1)) {
        // stoull stops at the first character that is not a digit, so the closing tag after the
        // number does no harm. Sizes keep the order of the answer.
        sizes.push_back(std::stoull(answer.body.substr(at + open.size())));
    }
    return sizes;
}

// Leaves the block uncommitted, so uncommittedBlockSizes() then lists it. Unlike in blob(), name
// and ID go into the URL unencoded, so a base64 ID such as "AA==" has to be passed as "AA%3D%3D".
void Azurite::putBlock(std::string const& blobName, std::string const& blockId,
                       std::string const& bytes) const
{
    Answer const answer =
        call(port_, "PUT",
             "/" + account + "/" + container + "/" + blobName + "?comp=block&blockid=" + blockId + "&" + sas_,
             bytes);
    if (answer.status != 201) {
        throw Poco::RuntimeException("azurite refused the block: " + answer.body);
    }
}

} // namespace testsupport
} // namespace arvolt
