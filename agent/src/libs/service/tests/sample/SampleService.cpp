/*
 * Implements a small service that sends back reversed text, together with the stream type its
 * messages use. The type manager registers the message type, setMembers looks that type up and
 * binds echo with it as both input and output, and init stores the suffix that echo later reads.
 * Registration therefore has to come before setMembers, and the manifest at the end names the
 * service and its type manager for the bundle.
 */
#include "SampleService.h"

#include <arvolt/serialization/NodeRef.h>
#include <arvolt/serialization/Serializer.h>
#include <arvolt/service/MemberRepository.h>
#include <arvolt/service/NativeMethod.h>
#include <arvolt/service/ServiceBundleActivator.h>
#include <arvolt/streamcore/BaseType.h>
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeCollectionGroup.h>
#include <arvolt/streamcore/StreamTypeRepository.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace arvolt {
namespace sample {

namespace {

// Shared by add, remove and setMembers, so the version registered is also the one looked up and
// withdrawn.
utils::Version const messageVersion(1, 0, 0);

} // namespace

char const* const SampleService::TYPE_NAME = "SampleService";
char const* const SampleService::MESSAGE = "Message";
char const* const SampleService::ECHO = "Echo";

SampleService::SampleService(Poco::Logger& logger) : Service(logger) {}

void SampleService::setMembers(MemberRepository& members, StreamTypeRepository const& types)
{
    // The lookup name joins type name and collection name with a dot, giving
    // "SampleService.Message".
    auto* message = types.Get(std::string(TYPE_NAME) + "." + MESSAGE).Get(messageVersion);
    ParamViewCollection<Method::StreamType> inputs;
    inputs.add(message);
    ParamViewCollection<Method::StreamType> outputs;
    outputs.add(message);
    members.addMethod(
        std::make_unique<NativeMethod<SampleService>>(ECHO, inputs, outputs, &SampleService::echo));
}

void SampleService::init(INode const& node, ServiceArgs const&)
{
    core::serialization::NodeRef const ref(node);
    suffix_ = core::serialization::Serializer<core::serialization::NodeRef>().Deserialize<std::string>(
        ref["Suffix"]);
}

void SampleService::echo(Method::StreamGroup&, Method::Inputs const& inputs, Method::Outputs const& outputs)
{
    // The size tests come first, so element 0 of either list is read only when it exists.
    if (inputs.size() != 1 || outputs.size() != 1 || inputs[0] == nullptr || outputs[0] == nullptr) {
        throw std::invalid_argument("Echo needs one input and one output stream.");
    }
    core::streamcore::Sample const in = inputs[0]->getLatest();
    std::string text = in.GetString(in.EntryId("Text"));
    // The suffix is appended after the reversal and keeps its own order: "abc" with suffix "-x"
    // gives "cba-x".
    std::reverse(text.begin(), text.end());
    core::streamcore::Sample out(outputs[0]->streamType());
    out.Set(out.EntryId("Text"), text + suffix_);
    std::ostringstream thread;
    thread << std::this_thread::get_id();
    out.Set(out.EntryId("Thread"), thread.str());
    outputs[0]->pushNew(out, CallerId());
}

void SampleServiceStreamTypeManager::add(core::streamcore::StreamTypeCollectionGroup& group) const
{
    group.Add(SampleService::MESSAGE)
        ->Add(messageVersion)
        ->Add("Text", BaseType::String, 0)
        .Add("Thread", BaseType::String, 0);
}

void SampleServiceStreamTypeManager::remove(core::streamcore::StreamTypeCollectionGroup& group) const
{
    // A group without the collection is left as it is; otherwise only this version is removed, not
    // the collection itself.
    if (auto* message = group.GetPtr(SampleService::MESSAGE)) {
        message->Remove(messageVersion);
    }
}

} // namespace sample
} // namespace arvolt

ARVOLT_SERVICE_BUNDLE_MANIFEST(arvolt::sample::SampleService, arvolt::sample::SampleServiceStreamTypeManager,
                               "arvolt::SampleServiceBundleActivator")
