// Sample byte forms arrive from peers (MQTT payloads, HTTP bodies, stored records): reading one
// must either fail cleanly or give a sample whose form is exactly the bytes it consumed.
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamType.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

class Parent : public arvolt::core::INamedObject
{
public:
    std::string GetName() const override { return "Fuzz"; }
    std::string GetFullName() const override { return "Fuzz"; }
};

arvolt::core::streamcore::StreamType& fuzzType()
{
    // The type below keeps being used after the lambda ends and was given this address, so the
    // parent must be static as well. Declared first, it is also destroyed last.
    static Parent parent;
    static arvolt::core::streamcore::StreamType type = [] {
        arvolt::core::streamcore::StreamType t(arvolt::utils::Version(1, 0, 0), &parent);
        t.Add("ints", arvolt::BaseType::Int32, 2)
            .Add("text", arvolt::BaseType::String, 0)
            .Add("value", arvolt::BaseType::Double, 1)
            .Add("flag", arvolt::BaseType::Bool, 1);
        return t;
    }();
    return type;
}

} // namespace

// Decodes the same bytes through the vector and the stream overload and demands the same verdict,
// and on success equal samples.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using arvolt::core::streamcore::Sample;
    std::vector<unsigned char> const bytes(data, data + size);
    Sample fromVector(&fuzzType());
    bool vectorOk = true;
    try {
        fromVector.Deserialize(bytes);
    } catch (std::invalid_argument const&) {
        vectorOk = false;
    }

    std::istringstream in(std::string(reinterpret_cast<char const*>(data), size));
    // Takes over the first sample's timestamp, so the moment of construction cannot make the two
    // unequal in the comparison below.
    Sample fromStream(&fuzzType(), fromVector.GetTimeStamp());
    fromStream.Deserialize(in);
    // The vector overload reports bad input with std::invalid_argument, this one through the
    // stream's fail state. Both become a bool so they can be compared.
    bool const streamOk = !in.fail();
    if (vectorOk != streamOk) {
        std::abort();
    }
    if (vectorOk) {
        std::vector<unsigned char> written;
        fromVector.Serialize(written);
        // The size test must stay first: std::equal reads as many bytes as were written and would
        // run past a shorter input. Trailing bytes are allowed, so a 60-byte input whose first 45
        // bytes are the sample passes.
        if (written.size() > bytes.size() || !std::equal(written.begin(), written.end(), bytes.begin()) ||
            !(fromVector == fromStream)) {
            std::abort();
        }
        // Formats each element of each entry, for instance two for "ints". The text is dropped;
        // the point is that formatting decoded values succeeds.
        for (std::uint16_t entry = 0; entry < fuzzType().GetNumEntries(); ++entry) {
            for (unsigned i = 0; i < fromVector.GetSize(entry); ++i) {
                (void)ToString(&fromVector, entry, i);
            }
        }
    }
    return 0;
}
