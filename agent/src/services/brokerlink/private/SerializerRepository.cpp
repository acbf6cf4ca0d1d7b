/*
 * Builds the fixed set of named payload pipelines at construction and looks them up by name. Each
 * name holds a sending and a receiving chain, whose steps run in list order on one data record. A
 * step that throws a std::exception ends its chain with a failed result, because both chains are
 * TryCatchTransforms.
 */
#include "SerializerRepository.h"

#include "ChangeTypeDeserialization.h"

#include <arvolt/streamcore/AvNetworkHeaderDeserialization.h>
#include <arvolt/streamcore/AvNetworkHeaderSerialization.h>
#include <arvolt/streamcore/ChangeTypeSerialization.h>
#include <arvolt/streamcore/PushNewJsonDeserialization.h>
#include <arvolt/streamcore/PushNewSampleDeserialization.h>
#include <arvolt/streamcore/PushNewSampleRawDeserialization.h>
#include <arvolt/streamcore/SampleJSONSerialization.h>
#include <arvolt/streamcore/SampleRawSerialization.h>
#include <arvolt/streamcore/SampleSerialization.h>

#include <stdexcept>

namespace arvolt {

SerializerRepository::SerializerRepository()
{
    addPreBuiltPipelines();
}

void SerializerRepository::addPreBuiltPipelines()
{
    // Takes raw pointers because an initializer list cannot give up unique_ptrs; ownership passes
    // to the pipeline as each step is added.
    auto add = [this](std::string const& name, std::vector<ITransform<SampleSerializationData>*> sending,
                      std::vector<ITransform<SampleDeserializationData>*> receiving) {
        auto pair = std::make_unique<SampleDuplexPipeline>();
        pair->serialization = std::make_unique<TryCatchTransform<SampleSerializationData>>();
        pair->deserialization = std::make_unique<TryCatchTransform<SampleDeserializationData>>();
        for (auto* step : sending) {
            pair->serialization->add(step);
        }
        for (auto* step : receiving) {
            pair->deserialization->add(step);
        }
        pipelines_.emplace_back(std::move(pair), name);
    };
    // Both directions handle the network header first and the change type next, so the two lists
    // must be changed together. On receipt the push step is wrapped by the change type step rather
    // than added after it.
    add("Standard", {new AvNetworkHeaderSerialization, new ChangeTypeSerialization, new SampleSerialization},
        {new AvNetworkHeaderDeserialization,
         new ChangeTypeDeserialization(new PushNewSampleDeserialization)});
    // Neither Raw nor Json has a header or change type step in either direction.
    add("Raw", {new SampleRawSerialization}, {new PushNewSampleRawDeserialization});
    add("RawWithHeader",
        {new AvNetworkHeaderSerialization, new ChangeTypeSerialization, new SampleRawSerialization},
        {new AvNetworkHeaderDeserialization,
         new ChangeTypeDeserialization(new PushNewSampleRawDeserialization)});
    add("Json", {new SampleJSONSerialization}, {new PushNewJsonDeserialization});
}

// The reference points to a heap object owned by the repository, so it is valid only while the
// repository lives.
SampleDuplexPipeline& SerializerRepository::get(std::string const& name) const
{
    for (auto const& entry : pipelines_) {
        if (entry.second == name) {
            return *entry.first;
        }
    }
    throw std::runtime_error("SerializerRepository::get can't find serializer: " + name);
}

} // namespace arvolt
