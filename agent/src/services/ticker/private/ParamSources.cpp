/*
 * Provides the streams for a call in two ways: one source looks up a stream that the repository
 * holds, the other builds and owns one from its configuration. Both do the work in the constructor
 * and throw if it fails, so getStream hands out the same pointer on every tick. The name is read
 * first so that the error texts can carry it.
 */
#include "ParamSources.h"

#include <arvolt/serialization/ErrorHandlers.h>
#include <arvolt/serialization/NodeRef.h>
#include <arvolt/serialization/Rules.h>
#include <arvolt/serialization/Serializer.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamTypeRepository.h>

#include <stdexcept>

namespace arvolt {

using core::serialization::Mandatory;
using core::serialization::NodeRef;
using core::serialization::Serializer;
using core::serialization::Throw;

IParamSource::~IParamSource() = default;

void IParamSource::Serialize(Serializer<NodeRef> const&, core::serialization::INode&) const {}

GlobalRepoParamSource::GlobalRepoParamSource(Poco::Logger& logger, NodeRef node,
                                             Serializer<NodeRef> const& serializer,
                                             SerializerArgs const& args)
    : name_(serializer.Deserialize<std::string>(node["Name"], Mandatory(), Throw(true, logger))),
      stream_(nullptr)
{
    std::string const path =
        serializer.Deserialize<std::string>(node["Stream"], Mandatory(), Throw(true, logger));
    // Without a repository stream_ stays null and ends in the same error as an unknown path.
    if (args.streamRepository != nullptr) {
        stream_ = args.streamRepository->getPtr<HistoryStream>(path);
    }
    if (stream_ == nullptr) {
        throw std::runtime_error("GlobalRepoParamSource '" + name_ + "': Could not find stream with name '" +
                                 path + "'.");
    }
}

HistoryStream* GlobalRepoParamSource::getStream() const
{
    return stream_;
}

std::string GlobalRepoParamSource::GetName() const
{
    return name_;
}

InlineParamSource::InlineParamSource(Poco::Logger& logger, NodeRef node,
                                     Serializer<NodeRef> const& serializer, SerializerArgs const& args)
    : name_(serializer.Deserialize<std::string>(node["Name"], Mandatory(), Throw(true, logger)))
{
    // Must come before the repository is dereferenced below.
    if (args.streamTypeRepository == nullptr) {
        throw std::invalid_argument("InlineParamSource '" + name_ + "': no stream type repository");
    }
    stream_.reset(new HistoryStream(serializer, node["Stream"], *args.streamTypeRepository));
}

// Defined here, where HistoryStream.h is included, because the unique_ptr needs the complete type
// to delete its stream.
InlineParamSource::~InlineParamSource() = default;

HistoryStream* InlineParamSource::getStream() const
{
    return stream_.get();
}

std::string InlineParamSource::GetName() const
{
    return name_;
}

} // namespace arvolt
