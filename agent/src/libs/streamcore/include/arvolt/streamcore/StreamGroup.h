#pragma once

#include <arvolt/serialization/ISerializable.h>
#include <arvolt/serialization/Serializer.h>
#include <arvolt/streamcore/GenericGroup.h>
#include <arvolt/streamcore/IStream.h>

#include <string>

namespace Poco {
class Logger;
}

namespace arvolt {
namespace core {
namespace streamcore {

class StreamType;
class StreamTypeRepository;

// A named group of streams and sub-groups in the stream repository. It owns its streams.
class StreamGroup : public GenericGroup<IStream, StreamGroup>, public serialization::ISerializable
{
public:
    StreamGroup(std::string const& name, INamedObject const* parent, char separator);
    // Reads a group element: "Name" (mandatory), "GroupSeparator" ('.' when missing), then Fill.
    StreamGroup(serialization::Serializer<serialization::NodeRef> const& serializer,
                serialization::INode const& node, INamedObject* parent, StreamTypeRepository const& types);
    ~StreamGroup() override;

    // "Name", "Groups" and "Streams" with each stream's own node form.
    void Serialize(serialization::Serializer<serialization::NodeRef> const& serializer,
                   serialization::INode& node) const override;

    virtual IStream* getPtr(std::string const& name) const;
    virtual IStream& get(std::string const& name) const; // ItemNotFoundException

    // Null when absent or of another class.
    template <class T> T* getPtr(std::string const& name) const { return dynamic_cast<T*>(getPtr(name)); }
    // std::bad_cast for a stream of another class.
    template <class T> T& get(std::string const& name) const { return dynamic_cast<T&>(get(name)); }

    // Takes the stream; when the name is taken the offered stream is deleted and the present one
    // returned.
    IStream* add(std::string const& name, IStream* stream);
    // Creates the stream a "Stream" node describes ("Class" HistoryStream when absent) and adds it
    // under its "Name", as above; an unknown class throws std::invalid_argument, a bad node the
    // serializer's or the stream's exception.
    IStream* add(serialization::Serializer<serialization::NodeRef> const& serializer,
                 serialization::INode const& node, StreamTypeRepository const& types);

    // Merges a group element: same-named sub-groups merge, a stream whose name is taken is dropped
    // with its configured samples.
    void Fill(serialization::Serializer<serialization::NodeRef> const& serializer,
              serialization::INode const& node, StreamTypeRepository const& types);
    // Pushes the configured samples of a group element into the history streams that already
    // exist under the same names; creates nothing.
    void AddSamplesToExistingStreams(serialization::Serializer<serialization::NodeRef> const& serializer,
                                     serialization::INode const& node, StreamTypeRepository const& types);
    // Whether a stream in this group or below has exactly this type object.
    bool IsStreamTypeInUse(StreamType const* type) const;

private:
    Poco::Logger* logger;
};

} // namespace streamcore
} // namespace core
} // namespace arvolt
