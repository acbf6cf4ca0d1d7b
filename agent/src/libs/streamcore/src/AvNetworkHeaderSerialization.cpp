#include <arvolt/streamcore/AvNetworkHeaderSerialization.h>

#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamType.h>

namespace arvolt {

TransformResult AvNetworkHeaderSerialization::transform(SampleSerializationData& data)
{
    char uuid[AvNetworkHeader::uuidSize];
    data.sender.copyTo(uuid);
    data.out.write(uuid, sizeof uuid);
    if (auto const* type = data.args.sample.GetStreamType()) {
        std::string const hash = type->GetHash();
        data.out.write(hash.data(), static_cast<std::streamsize>(hash.size()));
    }
    return {};
}

} // namespace arvolt
