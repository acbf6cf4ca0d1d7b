#include <arvolt/streamcore/AvNetworkHeaderSerialization.h>

#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamType.h>

#include <cstring>

namespace arvolt {

TransformResult AvNetworkHeaderSerialization::transform(SampleSerializationData& data)
{
    // One write for the id and the hash: each stream call costs as much as the bytes it carries.
    char header[AvNetworkHeader::size];
    data.sender.copyTo(header);
    std::size_t length = AvNetworkHeader::uuidSize;
    if (auto const* type = data.args.sample.GetStreamType()) {
        std::string const hash = type->GetHash();
        if (hash.size() > sizeof header - length) {
            data.out.write(header, static_cast<std::streamsize>(length));
            data.out.write(hash.data(), static_cast<std::streamsize>(hash.size()));
            return {};
        }
        std::memcpy(header + length, hash.data(), hash.size());
        length += hash.size();
    }
    data.out.write(header, static_cast<std::streamsize>(length));
    return {};
}

} // namespace arvolt
