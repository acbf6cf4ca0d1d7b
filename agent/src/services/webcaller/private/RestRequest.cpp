/*
 * Runs one HTTP exchange and hands its body to the converter. execute() is the frame: _execute
 * opens the session, sends the request and copies the body into memory, then come the abort check,
 * the status check and the conversion, in that order. A broken or refused answer therefore never
 * reaches the converter. abort() gets at a run through canceller_, which createSession passes to
 * the session.
 */
#include "RestRequest.h"

#include "RestExceptions.h"

#include <rest/AnswerReader.h>
#include <rest/RestRequestException.h>

#include <Poco/Net/HTTPRequest.h>

#include <sstream>
#include <stdexcept>

namespace arvolt {

RestRequest::RestRequest(std::string const& url, std::unique_ptr<RestOutputConverter> converter,
                         RestSecurityContext const* securityContext)
    : uri_(url), converter_(std::move(converter)), securityContext_(securityContext)
{
    // Checked once here, so that createSession and setHeaders can use the pointer without a check.
    if (securityContext_ == nullptr) {
        throw std::logic_error("`SecurityContext` not found");
    }
}

RestRequest::~RestRequest() = default;

void RestRequest::execute()
{
    std::stringstream answer;
    Poco::Net::HTTPResponse response;
    try {
        _execute(answer, response);
    } catch (...) {
        // A socket shut down by abort fails in whatever way it fails; report the abort.
        if (canceller_.cancelled()) {
            throw rest::RestRequestAbortedException();
        }
        throw;
    }
    // An abort can also arrive while the exchange still ends normally; its answer is then dropped
    // unconverted.
    if (canceller_.cancelled()) {
        throw rest::RestRequestAbortedException();
    }
    if (isError(response.getStatus())) {
        throw HttpErrorException(response.getStatus(), response.getReason());
    }
    converter_->convert(answer);
}

Poco::Net::HTTPClientSession* RestRequest::createSession() const
{
    Poco::Net::HTTPClientSession* const session = securityContext_->createSession(canceller_);
    if (session == nullptr) {
        throw std::logic_error("Could not create HTTP session");
    }
    session->setHost(uri_.getHost());
    // Without a port in the URL, Poco::URI gives the default of the scheme, such as 443 for https.
    session->setPort(uri_.getPort());
    return session;
}

void RestRequest::setHeaders(Poco::Net::HTTPRequest& request) const
{
    securityContext_->setHeaders(request);
}

void RestRequest::abort()
{
    canceller_.cancel();
}

bool RestRequest::isError(Poco::Net::HTTPResponse::HTTPStatus status) const
{
    return status != Poco::Net::HTTPResponse::HTTP_OK;
}

RestRequest::Method RestRequestGet::method() const
{
    return GET;
}

void RestRequestGet::_execute(std::ostream& answer, Poco::Net::HTTPResponse& response)
{
    std::unique_ptr<Poco::Net::HTTPClientSession> const session(createSession());
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, uri().getPathAndQuery());
    // Must come before sendRequest, which writes the headers out.
    setHeaders(request);
    session->sendRequest(request);
    // The stream belongs to the session, so it has to be copied before the session is destroyed at
    // the end of this method.
    std::istream& body = session->receiveResponse(response);
    // An error answer's body is never looked at, so it is not read either.
    if (!isError(response.getStatus())) {
        rest::AnswerReader(answerLimit).copy(response, body, answer);
    }
}

} // namespace arvolt
