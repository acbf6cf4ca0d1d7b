/*
 * Turns plain arguments into a one-sample parameter stream and runs a named method of a service
 * with it, returning once the call has finished. The four public functions share one helper that
 * finds the parameter type, builds the sample and executes; each supplies just the names and a
 * lambda that fills the entries. The subscription pair first locks its weak handle and chooses
 * names by service type, with parameter version 1.0.0. The proxy pair takes the version from its
 * caller and uses its pointers directly, so both must be non-null.
 */
#include <arvolt/brokerkit/ConnectorCalls.h>

#include <arvolt/service/ExecutionObject.h>
#include <arvolt/service/MethodDescriptor.h>
#include <arvolt/service/ServiceDescriptor.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeCollectionGroup.h>
#include <arvolt/streamcore/StreamTypeRepository.h>

#include <functional>

namespace arvolt {

using core::streamcore::Sample;
using utils::Version;

namespace {

// Runs the connector's method with one sample of its parameter type, filled by `fill`.
void callConnector(ServiceDescriptor const& connector, core::streamcore::StreamTypeRepository const& types,
                   std::string const& typeName, Version const& version, std::string const& method,
                   std::function<void(Sample&)> const& fill)
{
    // The type is found in three steps: group, name, version. Subscribing on a BrokerLink, for
    // example, looks up group BrokerLink, then RegisterFunctionParams, then 1.0.0.
    auto& collection = types.GetGroup(connector.typeName()).Get(typeName);
    core::streamcore::StreamType* type = collection.Get(version);
    HistoryStream parameters(type, 1);
    Sample sample(type);
    // Filling comes before the push, so the stream receives a completed sample.
    fill(sample);
    parameters.pushNew(sample, CallerId());
    // The parameters are local to this function, so waiting for the method keeps them alive for as
    // long as it runs.
    connector.method(method).execute().withInputParam(parameters).synchronously();
}

void set(Sample& sample, std::string const& entry, std::string const& value)
{
    sample.Set(sample.EntryId(entry), value);
}

// The connector generation by service type; nothing for an expired handle or another service.
enum class Generation { None, First, Second };

// The null check must come first because the type name is read through the pointer. Names are
// compared whole, so BrokerLink2 doesn't match the BrokerLink test.
Generation generationOf(std::shared_ptr<ServiceDescriptor> const& descriptor)
{
    if (!descriptor) {
        return Generation::None;
    }
    if (descriptor->typeName() == "BrokerLink") {
        return Generation::First;
    }
    return descriptor->typeName() == "BrokerLink2" ? Generation::Second : Generation::None;
}

} // namespace

void mqttAddProxy(std::shared_ptr<ServiceDescriptor> connector, core::streamcore::StreamTypeRepository* types,
                  MQTTProxyParams const& params, Version const& version)
{
    callConnector(*connector, *types, "ProxyParams", version, "addResource", [&params](Sample& s) {
        set(s, "topic", params.topic);
        set(s, "pipeline", params.pipeline);
        // The set helper accepts strings only, so the QoS and the two flags go to the sample
        // directly.
        s.Set(s.EntryId("topic_qos"), 0, params.topicQos);
        set(s, "stream_name", params.streamName);
        s.Set(s.EntryId("retained"), 0, params.retained);
        s.Set(s.EntryId("is_write_only"), 0, params.writeOnly);
        set(s, "rule", params.rule);
    });
}

void mqttRemoveProxy(std::shared_ptr<ServiceDescriptor> connector,
                     core::streamcore::StreamTypeRepository* types, std::string const& streamName,
                     Version const& version)
{
    // Uses the same parameter type as adding, but fills only stream_name; the other entries stay
    // as a new sample has them.
    callConnector(*connector, *types, "ProxyParams", version, "removeResource",
                  [&streamName](Sample& s) { set(s, "stream_name", streamName); });
}

void streamSubscribe(core::streamcore::StreamTypeRepository const& types,
                     std::weak_ptr<ServiceDescriptor> connector, std::string const& methodName,
                     std::string const& inputStreamName, std::string const& subscriptionRule,
                     std::string const& outputStreamName)
{
    // The locked pointer keeps the service alive until the synchronous call returns, even if its
    // other owners let go meanwhile.
    auto const descriptor = connector.lock();
    Generation const generation = generationOf(descriptor);
    if (generation == Generation::None) {
        return;
    }
    bool const second = generation == Generation::Second;
    // Parameter type and method name have to switch together: BrokerLink2 gets
    // RegisterMethodParams with registerMethod, BrokerLink gets RegisterFunctionParams with
    // registerFunction. The entries filled are the same for both.
    callConnector(*descriptor, types, second ? "RegisterMethodParams" : "RegisterFunctionParams",
                  Version(1, 0, 0), second ? "registerMethod" : "registerFunction", [&](Sample& s) {
                      set(s, "MethodName", methodName);
                      set(s, "SubscriptionRule", subscriptionRule);
                      set(s, "InputStreamName", inputStreamName);
                      set(s, "OutputStreamName", outputStreamName);
                  });
}

void streamUnsubscribe(core::streamcore::StreamTypeRepository const& types,
                       std::weak_ptr<ServiceDescriptor> connector, std::string const& methodName,
                       std::string const& inputStreamName, std::string const& subscriptionRule)
{
    auto const descriptor = connector.lock();
    Generation const generation = generationOf(descriptor);
    if (generation == Generation::None) {
        return;
    }
    bool const second = generation == Generation::Second;
    callConnector(*descriptor, types, second ? "UnregisterMethodParams" : "UnregisterFunctionParams",
                  Version(1, 0, 0), second ? "unregisterMethod" : "unregisterFunction", [&](Sample& s) {
                      set(s, "MethodName", methodName);
                      set(s, "InputStreamName", inputStreamName);
                      // Only BrokerLink2 receives the rule when unsubscribing; for BrokerLink the
                      // argument has no effect, and the method name and input stream are all that
                      // is passed.
                      if (second) {
                          set(s, "SubscriptionRule", subscriptionRule);
                      }
                  });
}

} // namespace arvolt
