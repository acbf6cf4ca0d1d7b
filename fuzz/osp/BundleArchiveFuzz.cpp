// Bundle archives arrive from peers as raw bytes: the zip directory, the entry names and the
// manifest must be refused cleanly whatever they hold.

#include <Poco/Exception.h>
#include <Poco/OSP/BundleArchive.h>
#include <Poco/OSP/BundleManifest.h>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    try {
        auto archive =
            Poco::OSP::BundleArchive::fromBytes(std::string(reinterpret_cast<char const*>(data), size));
        for (auto const& entry : archive.entries()) {
            if (archive.has(entry))
                archive.read(entry);
        }
        if (archive.has(Poco::OSP::BundleManifest::PATH))
            Poco::OSP::BundleManifest::parse(archive.read(Poco::OSP::BundleManifest::PATH)).format();
    } catch (Poco::Exception&) {
    }
    return 0;
}
