// The storage's uncommitted block list and the announcement endpoint's answer come from the network.
// Whatever they hold, reading them ends with a list, a storage URL or one of the documented
// exceptions, never a crash. The first byte chooses the reader, the rest is the answer.
#include "AnnouncementRequest.h"
#include "GetBlockListRequest.h"

#include <arvolt/serialization/SerializationException.h>

#include <Poco/AutoPtr.h>
#include <Poco/Exception.h>
#include <Poco/Logger.h>
#include <Poco/NullChannel.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    static bool const quiet = [] {
        Poco::Logger::root().setChannel(Poco::AutoPtr<Poco::Channel>(new Poco::NullChannel));
        return true;
    }();
    (void)quiet;
    if (size == 0) {
        return 0;
    }
    std::istringstream in(std::string(reinterpret_cast<char const*>(data) + 1, size - 1));
    try {
        if (data[0] % 2 == 0) {
            std::vector<file_transfer::GetBlockListRequest::Block> blocks;
            file_transfer::GetBlockListRequest::deserialize(in, blocks);
        } else {
            std::string const url = file_transfer::AnnouncementRequest::deserialize(in);
            if (url.empty()) {
                std::abort();
            }
        }
    } catch (arvolt::core::serialization::SerializationException const&) {
    } catch (Poco::Exception const&) {
    } catch (std::runtime_error const&) {
    }
    return 0;
}
