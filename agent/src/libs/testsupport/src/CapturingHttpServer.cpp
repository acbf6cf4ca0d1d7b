/*
 * Runs a loopback HTTP or HTTPS server that records the requests it handles and answers with a set
 * status and body, or with what a callback chooses. Poco calls a factory for each request, and the
 * handler made there passes it to handle() on a pool thread. The test meanwhile sets answers and
 * reads the records from its own thread, so both sides share them under one mutex. stop() and
 * restart() replace the server but keep port, records and answer. TestHttpServers groups a plain,
 * a TLS and a client-certificate server.
 */
#include <arvolt/testsupport/CapturingHttpServer.h>

#include <Poco/Base64Encoder.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerRequestImpl.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/SecureServerSocket.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/StreamCopier.h>
#include <Poco/ThreadPool.h>

#include <mutex>
#include <sstream>
#include <stdexcept>

namespace arvolt {
namespace testsupport {

// The mutex guards the requests, status, body and responder, which pool threads and the test both
// use. Options, port and server are used without it, so starting and stopping belong to one thread
// at a time.
class CapturingHttpServerPrivate : public Poco::Net::HTTPRequestHandlerFactory
{
public:
    Poco::Net::HTTPRequestHandler* createRequestHandler(Poco::Net::HTTPServerRequest const&) override;
    void handle(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response);

    mutable std::mutex mutex;
    std::vector<CapturedRequest> requests;
    int status = 200;
    std::string body;
    CapturingHttpServer::Responder responder;
    CapturingHttpServer::Options options;
    // The server's own threads, ended with it: threads of Poco's default pool outlive the test and
    // OpenSSL's cleanup at exit, which then can no longer free their per-thread state.
    Poco::ThreadPool pool{1, 16};
    // Declared after the pool, so it is destroyed first, while the threads it runs on still exist.
    std::unique_ptr<Poco::Net::HTTPServer> server;
    std::uint16_t port = 0;
};

namespace {

class Handler : public Poco::Net::HTTPRequestHandler
{
public:
    explicit Handler(CapturingHttpServerPrivate& owner) : owner_(owner) {}

    void handleRequest(Poco::Net::HTTPServerRequest& request,
                       Poco::Net::HTTPServerResponse& response) override
    {
        owner_.handle(request, response);
    }

private:
    CapturingHttpServerPrivate& owner_;
};

// The factory belongs to the server's owner, not to the server.
class Borrowed : public Poco::Net::HTTPRequestHandlerFactory
{
public:
    explicit Borrowed(CapturingHttpServerPrivate& owner) : owner_(owner) {}

    Poco::Net::HTTPRequestHandler* createRequestHandler(Poco::Net::HTTPServerRequest const& request) override
    {
        return owner_.createRequestHandler(request);
    }

private:
    CapturingHttpServerPrivate& owner_;
};

} // namespace

Poco::Net::HTTPRequestHandler*
CapturingHttpServerPrivate::createRequestHandler(Poco::Net::HTTPServerRequest const&)
{
    // Poco's server deletes the handler once the request is done, hence a new one each time.
    return new Handler(*this);
}

void CapturingHttpServerPrivate::handle(Poco::Net::HTTPServerRequest& request,
                                        Poco::Net::HTTPServerResponse& response)
{
    CapturedRequest captured;
    captured.method = request.getMethod();
    captured.target = request.getURI();
    captured.contentType = request.get(Poco::Net::HTTPMessage::CONTENT_TYPE, "");
    captured.hasContentLength = request.has(Poco::Net::HTTPMessage::CONTENT_LENGTH);
    captured.contentLength = request.get(Poco::Net::HTTPMessage::CONTENT_LENGTH, "");
    captured.hasAuthorization = request.has("Authorization");
    captured.authorization = request.get("Authorization", "");
    for (auto const& header : request) {
        captured.headers.emplace_back(header.first, header.second);
    }
    // Reads the body to its end before any answer goes out, whether or not the request gave a
    // length.
    Poco::StreamCopier::copyToString(request.stream(), captured.body);
    if (request.secure()) {
        // Poco's server passes its own HTTPServerRequestImpl, which gives access to the socket.
        // The secure() check comes first because a SecureStreamSocket can only be made from a TLS
        // socket.
        auto& impl = static_cast<Poco::Net::HTTPServerRequestImpl&>(request);
        Poco::Net::SecureStreamSocket socket(impl.socket());
        if (socket.havePeerCertificate()) {
            captured.clientCertificateSubject = socket.peerCertificate().subjectName();
        }
    }
    int answerStatus = 0;
    std::string answerBody;
    CapturingHttpServer::Responder chooser;
    {
        // The request is recorded before the answer is sent, so a client that has its response can
        // rely on finding it in requests(). The answer is copied out so that the callback runs
        // without the lock: it may call requests() or answer() without a deadlock, and a slow one
        // does not hold up other requests.
        std::lock_guard<std::mutex> lock(mutex);
        requests.push_back(captured);
        answerStatus = status;
        answerBody = body;
        chooser = responder;
    }
    if (chooser) {
        CapturingHttpServer::Answer const chosen = chooser(captured);
        answerStatus = chosen.status;
        answerBody = chosen.body;
    }
    response.setStatusAndReason(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(answerStatus));
    // The length has to be set before send(), which writes the headers. Writing by size lets the
    // body contain zero bytes.
    response.setContentLength64(static_cast<Poco::Int64>(answerBody.size()));
    response.send().write(answerBody.data(), static_cast<std::streamsize>(answerBody.size()));
}

CapturingHttpServer::CapturingHttpServer(Options const& options)
    : d(std::make_unique<CapturingHttpServerPrivate>())
{
    d->options = options;
    restart();
}

void CapturingHttpServer::restart()
{
    Options const& options = d->options;
    // Port 0 at the first start lets the system choose one. It is stored below, so a later restart
    // binds the same number and clients can keep their URL.
    Poco::Net::SocketAddress const address("127.0.0.1", d->port);
    std::unique_ptr<Poco::Net::ServerSocket> socket;
    if (options.certificateFile.empty()) {
        socket = std::make_unique<Poco::Net::ServerSocket>(address);
    } else {
        // A client CA file turns on mutual TLS: strict verification fails the handshake of a
        // client without a certificate from that CA. Without the file, no client certificate is
        // asked for.
        bool const mutual = !options.clientCaFile.empty();
        Poco::Net::Context::Ptr context(new Poco::Net::Context(
            Poco::Net::Context::TLS_SERVER_USE, options.keyFile, options.certificateFile,
            options.clientCaFile,
            mutual ? Poco::Net::Context::VERIFY_STRICT : Poco::Net::Context::VERIFY_NONE));
        // The chain is checked against the CA; a client certificate names no host to match the peer address.
        context->enableExtendedCertificateVerification(false);
        socket = std::make_unique<Poco::Net::SecureServerSocket>(address, 64, context);
    }
    d->port = socket->address().port();
    // The server deletes its factory, so it gets a new Borrowed and not the private object itself.
    // It copies the socket, and the copy shares the underlying implementation, so TLS is kept and
    // the local pointer may go.
    d->server = std::make_unique<Poco::Net::HTTPServer>(new Borrowed(*d), d->pool, *socket,
                                                        new Poco::Net::HTTPServerParams);
    d->server->start();
}

CapturingHttpServer::~CapturingHttpServer()
{
    stop();
}

void CapturingHttpServer::stop()
{
    if (d->server) {
        // Passing true also ends connections that are still open, such as idle keep-alive ones.
        // Resetting the pointer makes a second stop() do nothing, so the destructor may follow an
        // explicit stop.
        d->server->stopAll(true);
        d->server.reset();
    }
}

void CapturingHttpServer::respond(Responder responder)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    // Takes precedence over the fixed answer until answer() removes it.
    d->responder = std::move(responder);
}

std::uint16_t CapturingHttpServer::port() const
{
    return d->port;
}

void CapturingHttpServer::answer(int status, std::string const& body)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->status = status;
    d->body = body;
    // Without this, an earlier responder would go on overriding the status and body just set.
    d->responder = nullptr;
}

std::vector<CapturedRequest> CapturingHttpServer::requests() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    // Returns a copy made under the lock, so the caller can go through it while further requests
    // arrive.
    return d->requests;
}

CapturedRequest CapturingHttpServer::onlyRequest() const
{
    std::vector<CapturedRequest> const all = requests();
    // No request fails as well as several do, and the message gives the count.
    if (all.size() != 1) {
        throw std::runtime_error("expected one request, the server received " + std::to_string(all.size()));
    }
    return all.front();
}

void CapturingHttpServer::clear()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->requests.clear();
}

// The servers read the certificate files as they are built, so the certificates member has to be
// declared before them. The empty third value leaves client certificates unchecked; the CA file in
// its place demands them.
TestHttpServers::TestHttpServers()
    : https({certificates.serverCertificate(), certificates.serverKey(), ""}),
      mutual({certificates.serverCertificate(), certificates.serverKey(), certificates.caFile()})
{
}

void TestHttpServers::reset(int status, std::string const& body)
{
    // Clearing and setting the answer are separate steps, so no request should be under way.
    // answer() also drops a responder left by an earlier test.
    for (CapturingHttpServer* server : {&plain, &https, &mutual}) {
        server->clear();
        server->answer(status, body);
    }
}

std::string basicAuthorization(std::string const& user, std::string const& password)
{
    std::ostringstream out;
    Poco::Base64Encoder encoder(out);
    encoder << user << ':' << password;
    // Completes the last group before the text is read: user "a" with password "b" encodes "a:b"
    // and gives "Basic YTpi".
    encoder.close();
    return "Basic " + out.str();
}

} // namespace testsupport
} // namespace arvolt
