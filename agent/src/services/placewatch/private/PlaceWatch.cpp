#include "PlaceWatch.h"
#include "PlaceWatchPrivate.h"

#include <arvolt/service/MemberRepository.h>
#include <arvolt/service/NativeMethod.h>
#include <arvolt/service/ServiceArgs.h>
#include <arvolt/service/ServiceBundleActivator.h>
#include <arvolt/streamcore/BaseType.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>

#include <utilh/pushMethodResult.h>

#include <Poco/Format.h>
#include <Poco/Logger.h>

#include <stdexcept>

namespace arvolt {

namespace {

utils::Version const typeVersion(1, 0, 0);

} // namespace

ConfigurationMalformedException::ConfigurationMalformedException(std::string const& text)
    : std::runtime_error(text)
{
}

ConfigurationMalformedException::~ConfigurationMalformedException() = default;

PlaceWatch::PlaceWatch(Poco::Logger& logger) : Service(logger), logger_(logger) {}

PlaceWatch::~PlaceWatch() = default;

void PlaceWatch::setMembers(MemberRepository& members, StreamTypeRepository const& types)
{
    addNativeMethod<PlaceWatch>(members, "AddTrigger", types.Get("PlaceWatch.AddTrigger").Get(typeVersion),
                                types.Get("PlaceWatch.AddTriggerResult").Get(typeVersion),
                                &PlaceWatch::addTrigger);
}

void PlaceWatch::init(INode const& node, ServiceArgs const& args)
{
    if (args.streamRepository == nullptr || args.streamTypeRepository == nullptr ||
        args.serviceRepository == nullptr) {
        throw std::invalid_argument("PlaceWatch needs the stream, stream type and service repositories");
    }
    d.reset();
    std::unique_ptr<ObserverThreadFactory> factory(
        new ObserverThreadFactory(*args.streamTypeRepository, *args.serviceRepository));
    d.reset(new PlaceWatchPrivate(logger_, std::move(factory)));
    d->setStreams(args.streamRepository);
    d->init(node);
}

void PlaceWatch::shutdown()
{
    if (d) {
        d->status().setStatus(false, 0, "");
        d->unsubscribeAll();
    }
}

void PlaceWatch::addTrigger(Method::StreamGroup&, Method::Inputs const& inputs,
                            Method::Outputs const& outputs)
{
    utilh::MethodRun const run = utilh::runMethod(outputs, [&] {
        if (!d) {
            throw std::logic_error("PlaceWatch is not initialised");
        }
        if (inputs.empty() || inputs[0] == nullptr) {
            throw std::invalid_argument("AddTrigger needs an input stream");
        }
        core::streamcore::Sample const trigger = inputs[0]->getLatest();
        d->subscribe(trigger.GetString(trigger.EntryId("Stream")),
                     trigger.GetString(trigger.EntryId("Rule")));
    });
    if (!run.failed || !run.told) {
        return;
    }
    if (d) {
        d->status().setError(-1, run.failure);
    }
    if (logger_.warning()) {
        logger_.warning(Poco::format("`AddTrigger` invocation failed: %s", run.failure));
    }
}

PlaceWatchStreamTypeManager::PlaceWatchStreamTypeManager()
    : StreamTypeTableManager({
          {"AddTrigger", typeVersion, {{"Stream", BaseType::String}, {"Rule", BaseType::String}}},
          methodResultType("AddTriggerResult", typeVersion),
      })
{
}

} // namespace arvolt

ARVOLT_SERVICE_BUNDLE_MANIFEST(arvolt::PlaceWatch, arvolt::PlaceWatchStreamTypeManager,
                               "arvolt::PlaceWatchBundleActivator")
