#pragma once

#include <arvolt/serialization/ISerializable.h>
#include <arvolt/service/ServiceForward.h>

#include <memory>
#include <string>

namespace arvolt {

class ServiceRepository;

// What the factories hand down from the service's arguments; nothing is owned.
struct SerializerArgs
{
    core::streamcore::StreamRepository* streamRepository;
    core::streamcore::StreamTypeRepository* streamTypeRepository;
    ServiceRepository* serviceRepository;
};

// Passed through every call; carries nothing yet.
struct ExecutionContext
{
};

// One stream handed to the called method.
class IParamSource : public core::serialization::ISerializable
{
public:
    ~IParamSource() override;
    void Serialize(core::serialization::Serializer<core::serialization::NodeRef> const& serializer,
                   core::serialization::INode& node) const override;
    virtual HistoryStream* getStream() const = 0;
    virtual std::string GetName() const = 0;
};

// A stream of the agent's repository, which must exist when the source is made.
class GlobalRepoParamSource : public IParamSource
{
public:
    GlobalRepoParamSource(Poco::Logger& logger, core::serialization::NodeRef node,
                          core::serialization::Serializer<core::serialization::NodeRef> const& serializer,
                          SerializerArgs const& args);
    HistoryStream* getStream() const override;
    std::string GetName() const override;

private:
    std::string name_;
    HistoryStream* stream_;
};

// A stream of the source's own, built from its configuration node; what a call pushes into it
// stays for the next call.
class InlineParamSource : public IParamSource
{
public:
    InlineParamSource(Poco::Logger& logger, core::serialization::NodeRef node,
                      core::serialization::Serializer<core::serialization::NodeRef> const& serializer,
                      SerializerArgs const& args);
    ~InlineParamSource() override;
    HistoryStream* getStream() const override;
    std::string GetName() const override;

private:
    std::string name_;
    std::unique_ptr<HistoryStream> stream_;
};

} // namespace arvolt
