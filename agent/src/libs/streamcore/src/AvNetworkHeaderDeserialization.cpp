#include <arvolt/streamcore/AvNetworkHeaderDeserialization.h>

#include <arvolt/streamcore/IStream.h>
#include <arvolt/streamcore/StreamType.h>

namespace arvolt {

namespace {

// A short payload leaves the tail of the buffer as it was: zero.
void readZeroPadded(std::istream& in, char* buffer, std::size_t size)
{
    if (size != 0) {
        in.read(buffer, static_cast<std::streamsize>(size));
    }
}

} // namespace

TransformResult AvNetworkHeaderDeserialization::transform(SampleDeserializationData& data)
{
    char uuid[AvNetworkHeader::uuidSize] = {};
    readZeroPadded(data.in, uuid, sizeof uuid);
    Poco::UUID sender;
    sender.copyFrom(uuid);
    if (sender == data.ownId) {
        return {TransformResult::OwnMessage, std::string()};
    }

    auto const* type = data.stream.streamType();
    std::string hash(type != nullptr ? type->GetHash().size() : 0, '\0');
    readZeroPadded(data.in, &hash[0], hash.size());
    if (type != nullptr && type->IsHashCompatible(hash)) {
        return {};
    }
    return {TransformResult::Failed, sender.toString() + " send incompatible type. Expected:" +
                                         (type != nullptr ? type->GetFullName() : std::string())};
}

} // namespace arvolt
