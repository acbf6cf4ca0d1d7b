// A service's configuration node comes from the global configuration or from a route created at run
// time: any text, read by the service's own parser, is taken or refused with a std::exception.
// What a parser took it writes back without failing.
#include "AgentFuzz.h"

#include <arvolt/serialization/NodeRef.h>
#include <arvolt/serialization/SerializationException.h>
#include <arvolt/serialization/XmlArchive.h>
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>

#if defined(FUZZ_BROKERLINK)
#include <ConfigurationParser.h>
#elif defined(FUZZ_BROKERLINK2)
#include <Configuration.h>
#elif defined(FUZZ_BATCHPOST)
#include <ConfigurationParserAggregation.h>
#elif defined(FUZZ_PLACEWATCH)
#include <ObserverThread.h>
#include <PlaceWatchPrivate.h>

#include <arvolt/service/Creator.h>
#include <arvolt/service/Service.h>
#include <arvolt/service/ServiceArgs.h>
#include <arvolt/service/ServiceRepository.h>
#elif defined(FUZZ_TICKER)
#include <Executors.h>
#include <Factories.h>
#include <ParamSources.h>

#include <arvolt/service/ServiceRepository.h>
#endif

#include <Poco/Logger.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <sstream>
#include <string>

namespace {

using arvolt::core::serialization::NodeRef;
using arvolt::core::serialization::XmlArchive;

// The agent's identity and its "ClientInfo" stream, which some parsers read.
struct Agent
{
    // Members are built in this order and destroyed in reverse. The logger must come first because
    // both repositories take it in their initialisers, and types must outlive streams, whose
    // streams are made with type pointers obtained from it.
    Poco::Logger& logger = agent_fuzz::quietLogger("service_config_fuzz");
    arvolt::core::streamcore::StreamTypeRepository types{logger, '.'};
    arvolt::core::streamcore::StreamRepository streams{logger, '.'};

    // Each type is registered before the streams and samples that use it, since both take the type
    // pointer that Add hands back.
    Agent()
    {
        // One constant serves as the ClientId value and as the prefix of the ".ClientInfo" stream
        // name, so the two cannot drift apart when the id is changed.
        std::string const id = "0f8fad5b-d9cb-469f-a165-70867728950e";
        auto* base = types.Add("BaseClientInfo")->Add(arvolt::utils::Version(1, 0, 0));
        base->Add("ClientId", arvolt::BaseType::String, 1);
        auto* info = types.Add("ClientInfo")->Add(arvolt::utils::Version(1, 0, 0));
        info->Add("ClientName", arvolt::BaseType::String, 1)
            .Add("ProductVersion", arvolt::BaseType::String, 1);
        auto* reading = types.Add("Reading")->Add(arvolt::utils::Version(1, 0, 0));
        reading->Add("value", arvolt::BaseType::Double, 1).Add("text", arvolt::BaseType::String, 0);
        arvolt::IStream* baseStream = streams.add("BaseClientInfo", new arvolt::HistoryStream(base, 1));
        arvolt::core::streamcore::Sample idSample(base);
        // Entries are addressed by name through EntryId, so reordering the Add calls above would
        // not put a value in the wrong entry.
        idSample.Set(idSample.EntryId("ClientId"), id);
        baseStream->pushNew(idSample, arvolt::CallerId());
        arvolt::IStream* infoStream = streams.add(id + ".ClientInfo", new arvolt::HistoryStream(info, 1));
        arvolt::core::streamcore::Sample infoSample(info);
        infoSample.Set(infoSample.EntryId("ClientName"), std::string("fuzz"));
        infoSample.Set(infoSample.EntryId("ProductVersion"), std::string("1.2.3"));
        infoStream->pushNew(infoSample, arvolt::CallerId());
        // No sample is pushed into these two. A configuration can name them and find their type,
        // but they start without a value.
        streams.add("plant.temp", new arvolt::HistoryStream(reading, 4));
        streams.add("plant.line.speed", new arvolt::HistoryStream(reading, 4));
    }
};

// One branch is compiled in, picked by the FUZZ_ macro of the build. Exceptions are not handled
// here: they unwind to the entry point, so a document that a parser refuses never reaches the
// writing step.
void parse(Agent& agent, NodeRef const& node)
{
    // Declared before the node taken from it, so the archive outlives that node. The two broker
    // branches fill it with what they parsed.
    XmlArchive out("Service");
    NodeRef written = out.GetRoot();
#if defined(FUZZ_BROKERLINK)
    // A new parser for each input, so nothing read from one document can influence the next.
    // Serializing depends on the state that parseConfiguration left in the parser, hence the
    // order.
    arvolt::ConfigurationParser parser(agent.logger);
    parser.parseConfiguration(node);
    parser.serializeConfiguration(written);
#elif defined(FUZZ_BROKERLINK2)
    arvolt::mqtt2::Configuration configuration(agent.logger);
    configuration.parse(node);
    configuration.serialize(written);
#elif defined(FUZZ_BATCHPOST)
    arvolt::ConfigurationParserAggregation parser(agent.logger);
    // This parser gets the stream repository along with the node, so the streams set up in Agent
    // are within its reach.
    parser.parseConfiguration(node, &agent.streams);
#elif defined(FUZZ_PLACEWATCH)
    // The service a watch calls: one that does nothing, made once.
    struct Called : arvolt::Service
    {
        using Service::Service;
    };
    // These statics keep pointers to members of agent from the first call on, so each call must
    // pass the same Agent. The entry point's agent is a static finished earlier, which means it is
    // also destroyed later than these.
    static arvolt::ServiceFactory factory{{}, &agent.types};
    static arvolt::ServiceRepository services(agent.logger);
    // The initialiser of a static runs once, which keeps the "web" service from being added again
    // for each input. The type is registered before the service that names it is created. If the
    // lambda threw, the static would stay uninitialised and the next call would run it again.
    static bool const made = [&] {
        factory.registerType<Called>(arvolt::TypeInfo{"Called", arvolt::utils::Version(1, 0, 0)});
        std::istringstream text("<Service Name=\"web\" Type=\"Called\"/>");
        XmlArchive service(text);
        arvolt::ServiceArgs args{{},        &agent.streams, &agent.types, nullptr,
                                 &services, &factory,       &agent.logger};
        services.addServiceAndInit(service.GetRoot(), args);
        return true;
    }();
    (void)made;
    (void)written;
    // The watch lives for one call and is destroyed on return or while an exception from init
    // unwinds, before the static services and the agent it was given.
    arvolt::PlaceWatchPrivate watch(agent.logger,
                                    std::make_unique<arvolt::ObserverThreadFactory>(agent.types, services));
    arvolt::ServiceArgs const watchArgs{{},        &agent.streams, &agent.types, nullptr,
                                        &services, &factory,       &agent.logger};
    watch.init(node, watchArgs);
#elif defined(FUZZ_TICKER)
    // Nothing is ever added to this repository, so an executor that refers to a service by name
    // has none to find.
    static arvolt::ServiceRepository services(agent.logger);
    arvolt::core::serialization::Serializer<NodeRef> const serializer;
    arvolt::SerializerArgs const args{&agent.streams, &agent.types, &services};
    // The unique_ptr owns the result and deletes it on return. The executor is only created, never
    // run: what is tried is building it from the "Executor" node.
    std::unique_ptr<arvolt::IExecutor> executor(
        arvolt::factories::CreateExecutor(agent.logger, node["Executor"], serializer, args));
    (void)written;
#endif
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    // Built on the first input and kept for the whole run, so the setup cost is paid once and the
    // statics in parse can point into it.
    static Agent agent;
    std::unique_ptr<XmlArchive> const archive = agent_fuzz::xmlOf(data, size);
    if (!archive) {
        return 0;
    }
    try {
        // Only std::exception counts as a refusal. Anything else that is thrown leaves the
        // function and ends the run.
        parse(agent, archive->GetRoot());
    } catch (std::exception const&) {
    }
    return 0;
}
