#include <arvolt/httpclient/HTTPClient.h>

#include "ProbedSession.h"

#include <Poco/Net/HTTPBasicCredentials.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/NetException.h>
#include <Poco/StreamCopier.h>

#include <cstdint>

namespace arvolt {
inline namespace ARVOLT_HTTP_CLIENT_COPY {

HTTPClient::HTTPClient(std::string const& host, int port, Poco::AutoPtr<Poco::Net::Context> context)
{
    auto const sessionPort = static_cast<Poco::UInt16>(port);
    if (context.isNull()) {
        auto session = std::make_unique<ProbedSession<Poco::Net::HTTPClientSession>>(host, sessionPort);
        probe_ = session.get();
        session_ = std::move(session);
    } else {
        auto session =
            std::make_unique<ProbedSession<Poco::Net::HTTPSClientSession>>(host, sessionPort, context);
        probe_ = session.get();
        session_ = std::move(session);
    }
}

HTTPClient::~HTTPClient() = default;

HTTPResponse HTTPClient::sendRequest(HTTPRequest const& request, std::string const& method,
                                     Headers const& headers)
{
    Poco::Net::HTTPRequest head(method, request.uri, Poco::Net::HTTPMessage::HTTP_1_1);
    head.setContentType(request.contentType);
    head.setKeepAlive(true);
    // Also 0, so that a request without a body says so.
    head.setContentLength64(static_cast<Poco::Int64>(request.body.size()));
    if (!request.userName.empty() && !request.password.empty()) {
        Poco::Net::HTTPBasicCredentials(request.userName, request.password).authenticate(head);
    }
    for (auto const& header : headers) {
        head.add(header.first, header.second);
    }
    // A kept connection that the server closed while it was idle ends before any byte of the answer:
    // the request goes once more, on a fresh connection.
    for (bool mayRepeat = true;; mayRepeat = false) {
        if (exchange(head, request.body, mayRepeat)) {
            return receiveResponse();
        }
        session_->reset();
    }
}

bool HTTPClient::exchange(Poco::Net::HTTPRequest& head, std::string const& body, bool mayRepeat)
{
    probe_->startExchange();
    try {
        std::ostream& out = session_->sendRequest(head);
        out.write(body.data(), static_cast<std::streamsize>(body.size()));
        if (probe_->answerBegins()) {
            return true;
        }
        throw Poco::Net::NoMessageException();
    } catch (Poco::TimeoutException const&) {
        // A server that says nothing is waited for once: the session's time-out is the whole wait.
        throw;
    } catch (Poco::Exception const&) {
        if (!mayRepeat || !probe_->keptConnection()) {
            throw;
        }
        return false;
    }
}

void HTTPClient::setKeepAlive(bool keepAlive)
{
    session_->setKeepAlive(keepAlive);
}

HTTPResponse HTTPClient::post(HTTPRequest const& request)
{
    return sendRequest(request, Poco::Net::HTTPRequest::HTTP_POST);
}

HTTPResponse HTTPClient::put(HTTPRequest const& request)
{
    return sendRequest(request, Poco::Net::HTTPRequest::HTTP_PUT);
}

HTTPResponse HTTPClient::receiveResponse()
{
    Poco::Net::HTTPResponse head;
    std::istream& in = session_->receiveResponse(head);
    HTTPResponse response;
    response.status = head.getStatus();
    Poco::StreamCopier::copyToString(in, response.body, 8192);
    return response;
}

} // namespace ARVOLT_HTTP_CLIENT_COPY
} // namespace arvolt
