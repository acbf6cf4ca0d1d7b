/*
 * Turns configuration nodes into security contexts and requests. A request takes its context by
 * name from a map that setSecurityContextsCollection lends to the factory, so a context must be in
 * the map before a request that names it is built. Contexts handed out here are borrowed: named
 * ones belong to the map's owner, the default and system ones to the factory, and they must
 * outlive the requests that point at them.
 */
#include "RestFactories.h"

#include "RestExceptions.h"

#include <arvolt/streamcore/StreamRepository.h>

#include <Poco/String.h>
#include <Poco/URI.h>

namespace arvolt {

namespace {

using core::serialization::NodeRef;

std::string valueOr(NodeRef const& node, std::string const& key, std::string const& fallback)
{
    NodeRef const child = node.GetNode(key);
    return child.Exists() ? child.GetValue() : fallback;
}

} // namespace

RestSecurityContext* RestSecurityContextFactory::fromConfig(NodeRef const& node) const
{
    std::string const type = node.GetNode("Class").GetValue();
    if (type == "ClientSideCertificate") {
        std::string const caPath = node.GetNode("CertificationAuthorityPath").GetValue();
        std::string const certificatePath = node.GetNode("CertificatePath").GetValue();
        std::string const privateKeyPath = node.GetNode("PrivateKeyPath").GetValue();
        // The password node is optional; the other nodes of this class are read without a
        // fallback.
        std::string const privateKeyPassword = valueOr(node, "PrivateKeyPassword", "");
        return new RestSecurityContextCSC(privateKeyPath, privateKeyPassword, certificatePath, caPath);
    }
    if (type == "BasicAuth") {
        std::string const caPath = node.GetNode("CertificationAuthorityPath").GetValue();
        std::string const username = node.GetNode("Username").GetValue();
        std::string const password = node.GetNode("Password").GetValue();
        return new RestSecurityContextBA(username, password, caPath);
    }
    // Class is compared exactly, so "basicauth" ends here as well.
    throw NotImplementedException("Class not implemented");
}

RestRequestFactory::RestRequestFactory(core::streamcore::StreamRepository& streamRepository)
    : streamRepository(streamRepository), defaultContext(new RestSecurityContext())
{
}

RestRequestFactory::~RestRequestFactory() = default;

void RestRequestFactory::setSecurityContextsCollection(SecurityContexts* contexts)
{
    securityContexts = contexts;
}

RestSecurityContext const* RestRequestFactory::getSecurityContext(std::string const& name,
                                                                  std::string const& url) const
{
    if (securityContexts == nullptr || name.empty()) {
        // An https URL must not go out in the clear, nor unverified.
        if (Poco::icompare(Poco::URI(url).getScheme(), "https") == 0) {
            // Made at the first https URL without a named context and shared by later ones; the
            // member is mutable because this method is const.
            if (!systemContext) {
                systemContext.reset(new RestSecurityContextSystem());
            }
            return systemContext.get();
        }
        return defaultContext.get();
    }
    // An unknown name throws std::out_of_range, so a misspelt context fails the configuration
    // instead of falling back to another one.
    return securityContexts->at(name);
}

RestRequest* RestRequestFactory::fromConfig(NodeRef const& node) const
{
    // Missing nodes mean GET and Simple. The comparison below is case-sensitive, so "get" is
    // refused.
    std::string const method = valueOr(node, "Method", "GET");
    std::string const converter = valueOr(node, "OutputConverter", "Simple");
    if (method != "GET" || converter != "Simple") {
        throw NotImplementedException("Only `GET` method and `Simple` converter are implemented");
    }
    std::string const outputStream = node.GetNode("OutputStream").GetValue();
    std::string const url = node.GetNode("Url").GetValue();
    std::string const contextName = valueOr(node, "SecurityContext", "");
    // Context and stream are looked up now, not at run time, so an unknown name fails while the
    // request is built.
    RestSecurityContext const* const context = getSecurityContext(contextName, url);
    IStream& stream = streamRepository.get(outputStream);
    return new RestRequestGet(url, std::make_unique<SimpleRestOutputConverter>(stream), context);
}

} // namespace arvolt
