/*
 * Offers the watcher as a service with one callable method, "AddTrigger", which subscribes a
 * further stream to the running implementation. setMembers() registers it with the stream types
 * that PlaceWatchStreamTypeManager declares; both use typeVersion, so lookup and declaration
 * agree. The manifest at the end names both classes for the bundle.
 */
#include "PlaceWatch.h"
#include "PlaceWatchPrivate.h"

#include <arvolt/service/MemberRepository.h>
#include <arvolt/service/NativeMethod.h>
#include <arvolt/service/ServiceArgs.h>
#include <arvolt/service/ServiceBuiltAtInitImpl.h>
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

// Generates the base class's code here, where PlaceWatchPrivate is a complete type; the class
// header only forward-declares it.
template class ServiceBuiltAtInit<PlaceWatchPrivate>;

PlaceWatch::PlaceWatch(Poco::Logger& logger) : ServiceBuiltAtInit(logger) {}

void PlaceWatch::setMembers(MemberRepository& members, StreamTypeRepository const& types)
{
    addNativeMethod<PlaceWatch>(members, "AddTrigger", types.Get("PlaceWatch.AddTrigger").Get(typeVersion),
                                types.Get("PlaceWatch.AddTriggerResult").Get(typeVersion),
                                &PlaceWatch::addTrigger);
}

void PlaceWatch::addTrigger(Method::StreamGroup&, Method::Inputs const& inputs,
                            Method::Outputs const& outputs)
{
    // What the argument check or subscribe() throws becomes the run's failure instead of leaving
    // the method.
    utilh::MethodRun const run = utilh::runMethod(outputs, [&] {
        PlaceWatchPrivate& implementation = this->implementation("PlaceWatch");
        if (inputs.empty() || inputs[0] == nullptr) {
            throw std::invalid_argument("AddTrigger needs an input stream");
        }
        core::streamcore::Sample const trigger = inputs[0]->getLatest();
        implementation.subscribe(trigger.GetString(trigger.EntryId("Stream")),
                                 trigger.GetString(trigger.EntryId("Rule")));
    });
    // Only a run that both failed and was told goes on to the status and the log. An unknown path
    // such as "gps.none" ends up there as status -1.
    if (!run.failed || !run.told) {
        return;
    }
    if (d) {
        d->status().setError(-1, run.failure);
    }
    if (getLogger().warning()) {
        getLogger().warning(Poco::format("`AddTrigger` invocation failed: %s", run.failure));
    }
}

// The names stand here without their prefix: "AddTrigger" is what setMembers() looks up as
// "PlaceWatch.AddTrigger".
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
