// The bootstrap parameters come from a file on the device (INI) or from the embedding program (XML):
// any bytes give parameters or an ArvoltInitException, nothing else.
#include <arvolt/core/ArvoltExceptions.h>
#include <arvolt/core/ArvoltInitParams.h>

#include <Poco/Logger.h>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

arvolt::core::ArvoltInitParams read(std::uint8_t const* data, std::size_t size)
{
#ifdef BOOTSTRAP_INI
    // The INI form is read from a file: one per process, rewritten for every input, in the temp folder
    // (memory under scripts/fuzz: on disk, writing it cost more than reading it) and removed at exit.
    struct File
    {
        std::string path = (std::filesystem::temp_directory_path() /
                            ("bootstrap_ini_fuzz_" + std::to_string(::getpid()) + ".ini"))
                               .string();
        ~File() { std::remove(path.c_str()); }
    };
    static File const made;
    std::string const& path = made.path;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::abort();
    }
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    return arvolt::core::arvoltInitParamsFactory(path.data(), static_cast<unsigned>(path.size()));
#else
    return arvolt::core::arvoltInitParamsFactoryFromString(reinterpret_cast<char const*>(data),
                                                           static_cast<unsigned>(size));
#endif
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    static bool const quiet = [] {
        Poco::Logger::root().setLevel(0);
        return true;
    }();
    (void)quiet;
    try {
        arvolt::core::ArvoltInitParams const params = read(data, size);
        if (params.logProperties.empty() || params.logProperties.front().first != "path") {
            std::abort();
        }
    } catch (arvolt::core::ArvoltInitException const&) {
    }
    return 0;
}
