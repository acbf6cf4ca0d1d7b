/*
 * Supplies requests with sessions and headers for each kind of security. The TLS classes build
 * their Poco context once, in the constructor, and put every new session on that shared context;
 * the base class passes no context and gets a plain session. Whether a session speaks TLS is thus
 * decided by the class of the context, not by the scheme of the URL.
 */
#include "RestSecurityContext.h"

#include <rest/WatchedClientSession.h>

#include <Poco/Crypto/RSAKey.h>
#include <Poco/Crypto/X509Certificate.h>
#include <Poco/Net/HTTPBasicCredentials.h>

#include <sstream>

namespace arvolt {

namespace {

// The null ciphers are excluded on top of the configured list: they would send in the clear.
std::string const cipherList = "ALL:!ADH:!LOW:!EXP:!MD5:@STRENGTH:!aNULL:!eNULL";

// With loadDefaultCAs the CA store of the platform is used; without it, caPath names the CAs that
// a server certificate must chain to. A server certificate that does not verify ends the
// handshake, so no request is sent.
Poco::Net::Context::Ptr makeContext(std::string const& caPath, bool loadDefaultCAs)
{
    Poco::Net::Context::Params params;
    params.caLocation = caPath;
    params.verificationMode = Poco::Net::Context::VERIFY_STRICT;
    params.verificationDepth = 9;
    params.loadDefaultCAs = loadDefaultCAs;
    params.cipherList = cipherList;
    return new Poco::Net::Context(Poco::Net::Context::TLSV1_2_CLIENT_USE, params);
}

} // namespace

RestSecurityContext::~RestSecurityContext() = default;

Poco::Net::HTTPClientSession* RestSecurityContext::createSession(rest::ExchangeCanceller& canceller) const
{
    return new rest::WatchedClientSession(nullptr, &canceller);
}

void RestSecurityContext::setHeaders(Poco::Net::HTTPRequest&) const {}

RestSecurityContextSystem::RestSecurityContextSystem() : context(makeContext("", true)) {}

Poco::Net::HTTPClientSession*
RestSecurityContextSystem::createSession(rest::ExchangeCanceller& canceller) const
{
    return new rest::WatchedClientSession(context, &canceller);
}

RestSecurityContextBA::RestSecurityContextBA(std::string const& username, std::string const& password,
                                             std::string const& caPath)
    : context(makeContext(caPath, false)), username(username), password(password)
{
}

Poco::Net::HTTPClientSession* RestSecurityContextBA::createSession(rest::ExchangeCanceller& canceller) const
{
    return new rest::WatchedClientSession(context, &canceller);
}

void RestSecurityContextBA::setHeaders(Poco::Net::HTTPRequest& request) const
{
    // Basic credentials are merely base64-encoded in the Authorization header, so they depend on
    // the TLS context that this class gives to its sessions.
    Poco::Net::HTTPBasicCredentials(username, password).authenticate(request);
}

RestSecurityContextCSC::RestSecurityContextCSC(std::string const& privateKeyPath,
                                               std::string const& privateKeyPassword,
                                               std::string const& certificatePath, std::string const& caPath)
    : context(makeContext(caPath, false))
{
    context->useCertificate(Poco::Crypto::X509Certificate(certificatePath));
    // The certificate is already set at this point, so OpenSSL refuses a private key that does not
    // belong to it, and the constructor throws.
    context->usePrivateKey(Poco::Crypto::RSAKey("", privateKeyPath, privateKeyPassword));
}

Poco::Net::HTTPClientSession* RestSecurityContextCSC::createSession(rest::ExchangeCanceller& canceller) const
{
    return new rest::WatchedClientSession(context, &canceller);
}

// The certificate is presented during the TLS handshake, so the request needs no header.
void RestSecurityContextCSC::setHeaders(Poco::Net::HTTPRequest&) const {}

} // namespace arvolt
