#pragma once

#include "RestOutputConverter.h"
#include "RestSecurityContext.h"

#include <rest/ExchangeCanceller.h>

#include <Poco/Net/HTTPResponse.h>
#include <Poco/URI.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

namespace arvolt {

// One configured request: its URL, the converter of its answer and the context of its sessions.
class RestRequest
{
public:
    enum Method { GET = 0 };

    // The longest answer body read; a longer one fails the request before anything is converted.
    static constexpr std::uint64_t answerLimit = 1024 * 1024;

    RestRequest(std::string const& url, std::unique_ptr<RestOutputConverter> converter,
                RestSecurityContext const* securityContext);
    virtual ~RestRequest();

    // Sends the request and converts its answer; throws on every failure, RestRequestAbortedException
    // once aborted.
    void execute();
    // From any thread: ends every run in flight by shutting its socket down, and refuses later runs.
    void abort();

    Poco::URI const& uri() const { return uri_; }
    RestOutputConverter const& converter() const { return *converter_; }
    RestSecurityContext const* securityContext() const { return securityContext_; }

    // The context's session, aimed at the URL's host and port, registered with the runs in flight.
    virtual Poco::Net::HTTPClientSession* createSession() const;
    virtual void setHeaders(Poco::Net::HTTPRequest& request) const;
    virtual Method method() const = 0;
    virtual bool isError(Poco::Net::HTTPResponse::HTTPStatus status) const;

protected:
    virtual void _execute(std::ostream& answer, Poco::Net::HTTPResponse& response) = 0;

private:
    mutable rest::ExchangeCanceller canceller_;
    Poco::URI uri_;
    std::unique_ptr<RestOutputConverter> converter_;
    RestSecurityContext const* securityContext_;
};

class RestRequestGet : public RestRequest
{
public:
    using RestRequest::RestRequest;
    Method method() const override;

protected:
    void _execute(std::ostream& answer, Poco::Net::HTTPResponse& response) override;
};

} // namespace arvolt
