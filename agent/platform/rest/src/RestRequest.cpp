/*
 * Performs GET and PUT requests over HTTP or HTTPS and copies successful answers to the caller's
 * stream. execute calls the virtual _execute, which picks the method and the body and hands over
 * to exchange; that one builds the session, lets updateHeaders complete the request, sends it,
 * checks the status and copies the answer under the limit. The exchanges of one request object
 * share its canceller, so an abort ends the one in flight and refuses later ones until it is
 * reset.
 */
#include <rest/AnswerReader.h>
#include <rest/ExchangeCanceller.h>
#include <rest/RestRequest.h>
#include <rest/RestRequestException.h>
#include <rest/WatchedClientSession.h>

#include <Poco/Crypto/EVPPKey.h>
#include <Poco/Crypto/X509Certificate.h>
#include <Poco/Exception.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPBasicCredentials.h>
#include <Poco/Timespan.h>

#include <ostream>

namespace rest {

namespace {

char const* const basicAuth = "BasicAuth";
char const* const clientSideCertificate = "ClientSideCertificate";
char const* const cipherList = "ALL:!ADH:!LOW:!EXP:!MD5:@STRENGTH";
Poco::Timespan const timeout(60, 0);

Poco::Net::Context::Ptr clientContext(SecurityContextOptions const& options)
{
    std::string const& ca = options.certificationAuthorityPath;
    // An empty CA path means the system store; verification stays on either way.
    Poco::Net::Context::Ptr context(new Poco::Net::Context(Poco::Net::Context::TLSV1_2_CLIENT_USE, "", "", ca,
                                                           Poco::Net::Context::VERIFY_RELAXED, 9, ca.empty(),
                                                           cipherList));
    if (options.securityClass == clientSideCertificate) {
        context->useCertificate(Poco::Crypto::X509Certificate(options.certificatePath));
        context->usePrivateKey(Poco::Crypto::EVPPKey("", options.privateKeyPath, options.privateKeyPassword));
    }
    return context;
}

// The URL's query may hold a shared access signature: no error text carries the URL.
Poco::URI parsed(std::string const& uri)
{
    try {
        return Poco::URI(uri);
    } catch (Poco::SyntaxException const&) {
        throw std::invalid_argument("Invalid request URL");
    }
}

} // namespace

// State behind the request. The sessions keep a pointer to the canceller, so they must not outlive
// this object.
struct RestRequest::Private
{
    SecurityContextOptions options;
    ExchangeCanceller canceller;
    std::uint64_t answerLimit = defaultAnswerLimit;
};

RestRequest::RestRequest() : d(new Private) {}

RestRequest::RestRequest(SecurityContextOptions const& securityContext) : d(new Private)
{
    d->options = securityContext;
}

RestRequest::~RestRequest() = default;

std::unique_ptr<Poco::Net::HTTPClientSession> RestRequest::createSession(Poco::URI const& uri) const
{
    std::unique_ptr<Poco::Net::HTTPClientSession> session;
    if (uri.getScheme() == "https") {
        session.reset(
            new WatchedClientSession(uri.getHost(), uri.getPort(), clientContext(d->options), &d->canceller));
    } else if (uri.getScheme() == "http") {
        session.reset(new WatchedClientSession(uri.getHost(), uri.getPort(), nullptr, &d->canceller));
    } else {
        throw std::invalid_argument("Unsupported URL scheme: " + uri.getScheme());
    }
    session->setTimeout(timeout, timeout, timeout);
    return session;
}

// Only 200 to 299 passes: 204 is a success, while 199 and a redirect such as 302 are errors.
// Overrides decide for their own requests.
bool RestRequest::isError(Poco::Net::HTTPResponse const& response) const
{
    int const status = response.getStatus();
    return status < 200 || status > 299;
}

void RestRequest::_execute(std::string const& uri, std::ostream& out, Poco::Net::HTTPResponse& response)
{
    exchange(Poco::Net::HTTPRequest::HTTP_GET, uri, out, response, nullptr);
}

// Runs before the header is sent. An override that adds a Content-Length for its body calls this
// one too, or the Basic credentials are lost.
void RestRequest::updateHeaders(Poco::Net::HTTPRequest& request)
{
    request.set("User-Agent", "arvolt-rest/1.0");
    if (d->options.securityClass == basicAuth) {
        Poco::Net::HTTPBasicCredentials(d->options.username, d->options.password).authenticate(request);
    }
}

void RestRequest::execute(std::string const& uri, std::ostream& out)
{
    Poco::Net::HTTPResponse response;
    _execute(uri, out, response);
}

void RestRequest::exchange(std::string const& method, std::string const& uri, std::ostream& out,
                           Poco::Net::HTTPResponse& response, std::function<void(std::ostream&)> const& body)
{
    // An aborted request fails here, before a socket is made.
    if (d->canceller.cancelled()) {
        throw RestRequestAbortedException();
    }
    Poco::URI const target = parsed(uri);
    try {
        // The session watches its socket when it connects, inside sendRequest.
        std::unique_ptr<Poco::Net::HTTPClientSession> session = createSession(target);
        Poco::Net::HTTPRequest request(method, target.getPathAndQuery(), Poco::Net::HTTPMessage::HTTP_1_1);
        updateHeaders(request);
        std::ostream& requestBody = session->sendRequest(request);
        if (body) {
            body(requestBody);
        }
        std::istream& answer = session->receiveResponse(response);
        // An abort is reported ahead of whatever status arrived.
        if (d->canceller.cancelled()) {
            throw RestRequestAbortedException();
        }
        // The body of an error answer is not copied, so the output stays untouched.
        if (isError(response)) {
            throw RestRequestException("HTTP status " + std::to_string(response.getStatus()) + " " +
                                           response.getReason(),
                                       response.getStatus());
        }
        AnswerReader(d->answerLimit).copy(response, answer, out);
    } catch (RestRequestException const&) {
        // A status error stays one even if an abort comes in after the check above.
        throw;
    } catch (RestRequestAbortedException const&) {
        throw;
    } catch (...) {
        // A socket shut down by abort fails in whatever way it fails; report the abort.
        if (d->canceller.cancelled()) {
            throw RestRequestAbortedException();
        }
        throw;
    }
    // The shutdown can look like a normal end of the body when no length was declared, so copy may
    // return a cut answer without an error; this check turns it into an abort.
    if (d->canceller.cancelled()) {
        throw RestRequestAbortedException();
    }
}

void RestRequest::abortExchange()
{
    d->canceller.cancel();
}

// Call it once the aborted exchange has returned: exchange reads the same flag to tell an abort
// from other failures, and would otherwise pass on the raw socket error.
void RestRequest::resetAbortExchange()
{
    d->canceller.reset();
}

bool RestRequest::abortedExchange() const
{
    return d->canceller.cancelled();
}

// Read without a lock when the body is copied, so set it between exchanges.
void RestRequest::setAnswerLimit(std::uint64_t limit)
{
    d->answerLimit = limit;
}

SecurityContextOptions const& RestRequest::securityContext() const
{
    return d->options;
}

RestRequestGet::RestRequestGet() = default;

RestRequestGet::RestRequestGet(SecurityContextOptions const& securityContext) : RestRequest(securityContext)
{
}

RestRequestGet::~RestRequestGet() = default;

RestRequestPut::RestRequestPut() = default;

RestRequestPut::RestRequestPut(SecurityContextOptions const& securityContext) : RestRequest(securityContext)
{
}

RestRequestPut::~RestRequestPut() = default;

bool RestRequestPut::isError(Poco::Net::HTTPResponse const& response) const
{
    return RestRequest::isError(response);
}

void RestRequestPut::_execute(std::string const& uri, std::ostream& out, Poco::Net::HTTPResponse& response)
{
    exchange(Poco::Net::HTTPRequest::HTTP_PUT, uri, out, response,
             [this](std::ostream& body) { injectBody(body); });
}

// Sends no body by default. An override writes it to the stream after the header has been written,
// so its length has to be set in updateHeaders.
void RestRequestPut::injectBody(std::ostream&) {}

void RestRequestPut::abort()
{
    abortExchange();
}

void RestRequestPut::resetAbort()
{
    resetAbortExchange();
}

} // namespace rest
