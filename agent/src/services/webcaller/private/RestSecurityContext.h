#pragma once

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>

#include <string>

namespace arvolt {

// Plain HTTP, no headers.
class RestSecurityContext
{
public:
    virtual ~RestSecurityContext();
    // A new session without host and port, owned by the caller.
    virtual Poco::Net::HTTPClientSession* createSession() const;
    virtual void setHeaders(Poco::Net::HTTPRequest& request) const;
};

// HTTPS verified against the system's CA store, for an https URL without a configured context.
class RestSecurityContextSystem : public RestSecurityContext
{
public:
    RestSecurityContextSystem();
    Poco::Net::HTTPClientSession* createSession() const override;

private:
    Poco::Net::Context::Ptr context;
};

// HTTPS with HTTP Basic authentication.
class RestSecurityContextBA : public RestSecurityContext
{
public:
    RestSecurityContextBA(std::string const& username, std::string const& password,
                          std::string const& caPath);
    Poco::Net::HTTPClientSession* createSession() const override;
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
    Poco::Net::HTTPClientSession* createSession() const override;
    void setHeaders(Poco::Net::HTTPRequest& request) const override;

private:
    Poco::Net::Context::Ptr context;
};

} // namespace arvolt
