#pragma once

#include <rest/SecurityContextOptions.h>

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/URI.h>

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

namespace rest {

// One HTTP(S) exchange with the options given at construction. The session follows the URL's
// scheme; HTTPS verifies the server against the CA path, or the system store when it is empty, with
// TLS 1.2 as the minimum (1.3 where the server offers it).
class RestRequest
{
public:
    // The longest answer body an exchange reads unless the request sets its own limit.
    static constexpr std::uint64_t defaultAnswerLimit = 64 * 1024;

    RestRequest();
    explicit RestRequest(SecurityContextOptions const& securityContext);
    virtual ~RestRequest();
    RestRequest(RestRequest const&) = delete;
    RestRequest& operator=(RestRequest const&) = delete;

    virtual std::unique_ptr<Poco::Net::HTTPClientSession> createSession(Poco::URI const& uri) const;
    // Any status outside 2xx.
    virtual bool isError(Poco::Net::HTTPResponse const& response) const;
    virtual void _execute(std::string const& uri, std::ostream& out, Poco::Net::HTTPResponse& response);
    // Host, User-Agent and, for "BasicAuth", the Authorization header.
    virtual void updateHeaders(Poco::Net::HTTPRequest& request);

    // Throws RestRequestException for an error answer (its body unread); otherwise copies the answer
    // body to out as it arrives, and throws AnswerException when it is longer than the answer limit
    // or shorter than its declared length.
    void execute(std::string const& uri, std::ostream& out);

protected:
    // Sends one request of the method; body, when given, writes the request body.
    void exchange(std::string const& method, std::string const& uri, std::ostream& out,
                  Poco::Net::HTTPResponse& response, std::function<void(std::ostream&)> const& body);
    // Aborts the running exchange's socket; later exchanges throw until resetAbort.
    void abortExchange();
    void resetAbortExchange();
    bool abortedExchange() const;
    void setAnswerLimit(std::uint64_t limit);

    SecurityContextOptions const& securityContext() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// A GET without a body.
class RestRequestGet : public RestRequest
{
public:
    RestRequestGet();
    explicit RestRequestGet(SecurityContextOptions const& securityContext);
    ~RestRequestGet() override;
};

// A PUT whose body injectBody writes; the subclass sets its own Content-Length.
class RestRequestPut : public RestRequest
{
public:
    RestRequestPut();
    explicit RestRequestPut(SecurityContextOptions const& securityContext);
    ~RestRequestPut() override;

    bool isError(Poco::Net::HTTPResponse const& response) const override;
    void _execute(std::string const& uri, std::ostream& out, Poco::Net::HTTPResponse& response) override;
    virtual void injectBody(std::ostream& out);
    // May be called from another thread: the running execute and every later one throw
    // RestRequestAbortedException until resetAbort.
    virtual void abort();

    // Lets requests run again after an abort.
    void resetAbort();
};

} // namespace rest
