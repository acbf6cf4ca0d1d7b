#include "WebCaller.h"

#include "WebCallerPrivate.h"

#include <arvolt/service/MemberRepository.h>
#include <arvolt/service/NativeMethod.h>
#include <arvolt/service/ServiceBundleActivator.h>
#include <arvolt/streamcore/BaseType.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeCollectionGroup.h>
#include <arvolt/streamcore/StreamTypeRepository.h>

namespace arvolt {

namespace {

utils::Version const typeVersion(1, 0, 0);

} // namespace

WebCaller::WebCaller(Poco::Logger& logger) : Service(logger), logger(logger) {}

WebCaller::~WebCaller()
{
    delete impl;
}

void WebCaller::setMembers(MemberRepository& members, StreamTypeRepository const& types)
{
    addNativeMethod<WebCaller>(members, "Request", types.Get("WebCaller.Request").Get(typeVersion),
                               types.Get("WebCaller.RequestResult").Get(typeVersion), &WebCaller::request);
}

void WebCaller::init(INode const& node, ServiceArgs const& args)
{
    delete impl;
    impl = nullptr;
    impl = new WebCallerPrivate(logger, std::make_unique<RestSecurityContextFactory>(),
                                std::make_unique<RestRequestFactory>(*args.streamRepository));
    impl->init(node, args);
}

void WebCaller::shutdown()
{
    if (impl != nullptr) {
        impl->shutdown();
    }
}

void WebCaller::request(Method::StreamGroup& group, Method::Inputs const& inputs,
                        Method::Outputs const& outputs)
{
    if (impl == nullptr) {
        throw std::logic_error("WebCaller is not initialised");
    }
    impl->request(group, inputs, outputs);
}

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
