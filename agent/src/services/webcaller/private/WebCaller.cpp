/*
 * Connects the web caller to the agent. It declares the stream types of the member "Request",
 * binds that member to WebCaller::request and passes calls on to the WebCallerPrivate object. The
 * manifest at the end names the service and its type manager for the bundle.
 */
#include "WebCaller.h"

#include "WebCallerPrivate.h"

#include <arvolt/service/MemberRepository.h>
#include <arvolt/service/NativeMethod.h>
#include <arvolt/service/ServiceBuiltAtInitImpl.h>
#include <arvolt/service/ServiceBundleActivator.h>
#include <arvolt/streamcore/BaseType.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeCollectionGroup.h>
#include <arvolt/streamcore/StreamTypeRepository.h>

namespace arvolt {

namespace {

// Used both to declare the types and to look them up in setMembers, so the two cannot drift apart.
utils::Version const typeVersion(1, 0, 0);

} // namespace

// The header only forward-declares WebCallerPrivate, so the template is instantiated here, where
// that class is complete.
template class ServiceBuiltAtInit<WebCallerPrivate>;

WebCaller::WebCaller(Poco::Logger& logger) : ServiceBuiltAtInit(logger) {}

void WebCaller::setMembers(MemberRepository& members, StreamTypeRepository const& types)
{
    addNativeMethod<WebCaller>(members, "Request", types.Get("WebCaller.Request").Get(typeVersion),
                               types.Get("WebCaller.RequestResult").Get(typeVersion), &WebCaller::request);
}

void WebCaller::request(Method::StreamGroup& group, Method::Inputs const& inputs,
                        Method::Outputs const& outputs)
{
    implementation("WebCaller").request(group, inputs, outputs);
}

// WebCallerPrivate::request looks the entry "Name" up by that text, so both must change together.
WebCallerStreamTypeManager::WebCallerStreamTypeManager()
    : StreamTypeTableManager({
          {"Request", typeVersion, {{"Name", BaseType::String}}},
          methodResultType("RequestResult", typeVersion),
      })
{
}

} // namespace arvolt

ARVOLT_SERVICE_BUNDLE_MANIFEST(arvolt::WebCaller, arvolt::WebCallerStreamTypeManager,
                               "arvolt::WebCallerBundleActivator")
