/*
 * Resolves a binding's stream once at construction and keeps the pointer for the derived proxies,
 * so a proxy exists only for a stream that was found.
 */
#include "IProxy.h"

#include <arvolt/streamcore/RepositoryExceptions.h>
#include <arvolt/streamcore/StreamRepository.h>

#include <Poco/Format.h>

namespace arvolt {
namespace mqtt2 {

// agentId_ must be initialized before callerId_, which is generated from it.
IProxy::IProxy(Poco::Logger& logger, StreamRepository& streams, ConnectTask& connectTask,
               Binding const& binding)
    : logger_(logger), streams_(streams), binding_(binding), agentId_(getUUID(streams)), stream_(nullptr),
      connectTask_(&connectTask), callerId_(CallerId::generate(agentId_, binding.Stream + binding.Topic))
{
    try {
        stream_ = &streams_.get(binding_.Stream);
    } catch (core::streamcore::ItemNotFoundException const&) {
        if (logger_.error()) {
            logger_.error(Poco::format("IProxy: Stream '%s' does not exist.", binding_.Stream));
        }
        throw;
    }
}

IProxy::~IProxy() = default;

} // namespace mqtt2
} // namespace arvolt
