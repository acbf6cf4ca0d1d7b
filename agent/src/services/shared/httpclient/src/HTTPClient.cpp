/*
 * Sends one HTTP or HTTPS request at a time over a session that can stay connected between
 * requests. sendRequest builds the head, exchange sends it with the body and waits until the
 * answer begins, and receiveResponse then reads status and body within the configured limit. Poco
 * failures of sending and receiving end in fail, which reports a cancel as its own error and lets
 * others through unchanged.
 */
#include <arvolt/httpclient/HTTPClient.h>
#include <arvolt/httpclient/WatchedClientSession.h>

#include "ProbedSession.h"

#include <Poco/Net/HTTPBasicCredentials.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/NetException.h>

#include <cstdint>
#include <istream>

namespace arvolt {
inline namespace ARVOLT_HTTP_CLIENT_COPY {

namespace {

std::size_t const readChunk = 8192;

} // namespace

HTTPClient::HTTPClient(std::string const& host, int port, Poco::AutoPtr<Poco::Net::Context> context,
                       ExchangeCanceller* canceller)
    : canceller_(canceller)
{
    auto session = std::make_unique<ProbedSession<WatchedClientSession>>(
        host, static_cast<Poco::UInt16>(port), context, canceller);
    // Taken before the move, which empties the local pointer. The probe is a second view of the
    // object that session_ owns and lives only as long.
    probe_ = session.get();
    session_ = std::move(session);
}

HTTPClient::~HTTPClient() = default;

HTTPResponse HTTPClient::sendRequest(HTTPRequest const& request, std::string const& method,
                                     Headers const& headers)
{
    Poco::Net::HTTPRequest head(method, request.uri, Poco::Net::HTTPMessage::HTTP_1_1);
    head.setContentType(request.contentType);
    // The session has the last word: while its own keep-alive is off, Poco sends "Connection:
    // close" all the same.
    head.setKeepAlive(true);
    // Also 0, so that a request without a body says so.
    head.setContentLength64(static_cast<Poco::Int64>(request.body.size()));
    if (!request.userName.empty() && !request.password.empty()) {
        Poco::Net::HTTPBasicCredentials(request.userName, request.password).authenticate(head);
    }
    for (auto const& header : headers) {
        head.add(header.first, header.second);
    }
    try {
        // A kept connection that the server closed while it was idle ends before any byte of the
        // answer: the request goes once more, on a fresh connection.
        for (bool mayRepeat = true;; mayRepeat = false) {
            if (exchange(head, request.body, mayRepeat)) {
                break;
            }
            session_->reset();
        }
    } catch (Poco::Exception const&) {
        // fail throws in every case, so the line after the loop is reached only when an answer has
        // begun.
        fail();
    }
    return receiveResponse();
}

bool HTTPClient::exchange(Poco::Net::HTTPRequest& head, std::string const& body, bool mayRepeat)
{
    // Must come before the sending, which may itself open the connection that the probe has to
    // count.
    probe_->startExchange();
    try {
        std::ostream& out = session_->sendRequest(head);
        out.write(body.data(), static_cast<std::streamsize>(body.size()));
        if (probe_->answerBegins()) {
            return true;
        }
        // Thrown inside the try on purpose, so that the handler below decides about a repeat as
        // for other failures.
        throw Poco::Net::NoMessageException();
    } catch (Poco::TimeoutException const&) {
        // A server that says nothing is waited for once: the session's time-out is the whole wait.
        throw;
    } catch (Poco::Exception const&) {
        // A failure on a connection opened for this very request is final, and a cancel must not
        // lead to a new connection.
        if (!mayRepeat || !probe_->keptConnection() || cancelled()) {
            throw;
        }
        return false;
    }
}

void HTTPClient::setKeepAlive(bool keepAlive)
{
    session_->setKeepAlive(keepAlive);
}

void HTTPClient::setResponseLimit(std::size_t bytes)
{
    // 0 means no limit.
    responseLimit_ = bytes;
}

void HTTPClient::setTimeout(Poco::Timespan const& timeout)
{
    session_->setTimeout(timeout);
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
    HTTPResponse response;
    try {
        Poco::Net::HTTPResponse head;
        std::istream& in = session_->receiveResponse(head);
        response.status = head.getStatus();
        response.body = readBody(in, head);
    } catch (Poco::Exception const&) {
        fail();
    }
    session_->endWatch();
    return response;
}

bool HTTPClient::cancelled() const
{
    return canceller_ != nullptr && canceller_->cancelled();
}

// Call this only from a catch block, as both callers do: the bare throw needs an exception in
// flight, and without one the program ends.
void HTTPClient::fail()
{
    session_->endWatch();
    if (cancelled()) {
        session_->reset();
        throw Poco::IOException("The exchange was cancelled");
    }
    throw;
}

std::string HTTPClient::readBody(std::istream& in, Poco::Net::HTTPResponse const& head)
{
    bool const declared = head.hasContentLength();
    auto const length = declared ? static_cast<std::uint64_t>(head.getContentLength64()) : 0;
    auto const tooLong = [this] {
        // The unread rest of the answer would otherwise be taken for the start of the next one on
        // a kept connection.
        session_->reset();
        return Poco::Net::MessageException("The answer is longer than the limit of " +
                                           std::to_string(responseLimit_) + " bytes");
    };
    if (responseLimit_ != 0 && declared && length > responseLimit_) {
        throw tooLong();
    }
    std::string body;
    char buffer[readChunk];
    // The last, short read fails but still delivers bytes: 10000 bytes come as 8192 and then 1808.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        body.append(buffer, static_cast<std::size_t>(in.gcount()));
        // Catches answers that declare no length; the body exceeds the limit by at most one chunk
        // here.
        if (responseLimit_ != 0 && body.size() > responseLimit_) {
            throw tooLong();
        }
    }
    if (in.bad()) {
        throw Poco::IOException("The answer could not be read");
    }
    // 204 and 304 carry no body, even when their head declares a length.
    bool const bodyExpected = head.getStatus() != Poco::Net::HTTPResponse::HTTP_NO_CONTENT &&
                              head.getStatus() != Poco::Net::HTTPResponse::HTTP_NOT_MODIFIED;
    if (declared && bodyExpected && body.size() < length) {
        session_->reset();
        throw Poco::Net::MessageException("The answer ended after " + std::to_string(body.size()) + " of " +
                                          std::to_string(length) + " bytes");
    }
    return body;
}

} // namespace ARVOLT_HTTP_CLIENT_COPY
} // namespace arvolt
