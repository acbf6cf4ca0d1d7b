#pragma once

#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/INamedObject.h>
#include <arvolt/streamcore/IStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamType.h>

#include <memory>
#include <string>

namespace wire_fuzz {

// Names the type the way a collection would.
class Parent : public arvolt::core::streamcore::INamedObject
{
public:
    std::string GetName() const override { return "Reading"; }
    std::string GetFullName() const override { return "Fuzz.Reading"; }
};

// A type with an entry of every width, so that offset tables of every alignment are tried.
inline arvolt::core::streamcore::StreamType& readingType()
{
    static Parent parent;
    static arvolt::core::streamcore::StreamType type = [] {
        arvolt::core::streamcore::StreamType t(arvolt::utils::Version(1, 0, 0), &parent);
        t.Add("i8", arvolt::BaseType::Int8, 1)
            .Add("i16", arvolt::BaseType::Int16, 2)
            .Add("text", arvolt::BaseType::String, 0)
            .Add("u32", arvolt::BaseType::UInt32, 1)
            .Add("d", arvolt::BaseType::Double, 3)
            .Add("flag", arvolt::BaseType::Bool, 1);
        return t;
    }();
    return type;
}

// Keeps the last pushed sample so the target can check what was decoded.
class LastSampleStream : public arvolt::IStream
{
public:
    using arvolt::IStream::IStream;
    void pushNew(Sample const& sample, arvolt::CallerId const& callerId) override
    {
        last = std::make_unique<Sample>(sample);
        arvolt::IStream::pushNew(sample, callerId);
    }
    std::unique_ptr<Sample> last;
};

} // namespace wire_fuzz
