#pragma once

#include <rest/ExchangeCanceller.h>

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>

#include <string>

namespace arvolt {

// Plain HTTP, no headers. TLS contexts take TLS 1.2 as the minimum, 1.3 where the server offers it.
class RestSecurityContext
{
public:
    virtual ~RestSecurityContext();
    // A new session without host and port, owned by the caller, whose connection the canceller can
    // end.
    virtual Poco::Net::HTTPClientSession* createSession(rest::ExchangeCanceller& canceller) const;
    virtual void setHeaders(Poco::Net::HTTPRequest& request) const;
};

// HTTPS verified against the system's CA store, for an https URL without a configured context.
class RestSecurityContextSystem : public RestSecurityContext
{
public:
    RestSecurityContextSystem();
    Poco::Net::HTTPClientSession* createSession(rest::ExchangeCanceller& canceller) const override;

private:
    Poco::Net::Context::Ptr context;
};

// HTTPS with HTTP Basic authentication.
class RestSecurityContextBA : public RestSecurityContext
{
public:
    RestSecurityContextBA(std::string const& username, std::string const& password,
                          std::string const& caPath);
    Poco::Net::HTTPClientSession* createSession(rest::ExchangeCanceller& canceller) const override;
    void setHeaders(Poco::Net::HTTPRequest& request) const override;

private:
    Poco::Net::Context::Ptr context;
    std::string username;
    std::string password;
};

// HTTPS with a client certificate.
class RestSecurityContextCSC : public RestSecurityContext
{
public:
    RestSecurityContextCSC(std::string const& privateKeyPath, std::string const& privateKeyPassword,
                           std::string const& certificatePath, std::string const& caPath);
    Poco::Net::HTTPClientSession* createSession(rest::ExchangeCanceller& canceller) const override;
    void setHeaders(Poco::Net::HTTPRequest& request) const override;

private:
    Poco::Net::Context::Ptr context;
};

} // namespace arvolt
