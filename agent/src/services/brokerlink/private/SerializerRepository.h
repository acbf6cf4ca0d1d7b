#pragma once

#include "TransformationPipeline.h"

#include <arvolt/streamcore/TransformData.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace arvolt {

// The two halves of one payload form: a change written as payload bytes, and payload bytes
// decoded and pushed into a stream.
struct SampleDuplexPipeline
{
    std::unique_ptr<TryCatchTransform<SampleSerializationData>> serialization;
    std::unique_ptr<TryCatchTransform<SampleDeserializationData>> deserialization;
};

// The named payload forms of one connector instance: "Standard", "Raw", "RawWithHeader", "Json".
class SerializerRepository
{
public:
    SerializerRepository();
    SerializerRepository(SerializerRepository const&) = delete;
    SerializerRepository& operator=(SerializerRepository const&) = delete;

    // Throws std::runtime_error for a name it does not hold (names are case-sensitive).
    SampleDuplexPipeline& get(std::string const& name) const;

private:
    void addPreBuiltPipelines();

    std::vector<std::pair<std::unique_ptr<SampleDuplexPipeline>, std::string>> pipelines_;
};

} // namespace arvolt
