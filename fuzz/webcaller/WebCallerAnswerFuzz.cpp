// Answers of REST endpoints arrive from the network: whatever the body, the "Simple" converter must
// either push samples of its output type or throw, never crash.
#include "RestOutputConverter.h"

#include <arvolt/streamcore/BaseType.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>

#include <Poco/Logger.h>

#include <cstdint>
#include <exception>
#include <sstream>
#include <string>

namespace {

using arvolt::utils::Version;

// A type the converter serves and one it refuses.
struct Types
{
    Types() : repository(Poco::Logger::get("fuzz"), '.')
    {
        repository.Add("Fuzz.Place")
            ->Add(Version(1, 0, 0))
            ->Add("city", arvolt::BaseType::String, 1)
            .Add("population", arvolt::BaseType::Int64, 1);
        repository.Add("Fuzz.Odd")->Add(Version(1, 0, 0))->Add("level", arvolt::BaseType::Double, 1);
    }

    arvolt::core::streamcore::StreamTypeRepository repository;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    static Types types;
    std::string const body(reinterpret_cast<char const*>(data), size);
    for (char const* name : {"Fuzz.Place", "Fuzz.Odd"}) {
        arvolt::HistoryStream output(types.repository.Get(name).Get(Version(1, 0, 0)), 4);
        arvolt::SimpleRestOutputConverter const converter(output);
        std::istringstream answer(body);
        try {
            converter.convert(answer);
        } catch (std::exception const&) {
        }
    }
    return 0;
}
