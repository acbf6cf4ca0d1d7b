// Any bytes as a Parcelwire package: read whole from memory, then again through a stream that
// cannot seek and hands out at most a few bytes per read, as a network stream would.
#include <arvolt/packager/PackageFormat.h>

#include <utilh/memstream.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <istream>
#include <streambuf>
#include <vector>

namespace {

// Reads the same bytes twice through readPackage(), once from a memory stream and once through
// this buffer, which refills in small steps so that fields get split across reads. It does not
// copy the bytes, and step must be at least 1.
class TrickleBuffer : public std::streambuf
{
public:
    TrickleBuffer(char const* data, std::size_t size, std::size_t step)
        : data_(data), end_(data + size), step_(step)
    {
    }

protected:
    // With 10 bytes and a step of 4, successive calls expose 4, 4 and 2 bytes, then report the
    // end.
    int_type underflow() override
    {
        if (data_ == end_)
            return traits_type::eof();
        std::size_t n = std::min<std::size_t>(step_, static_cast<std::size_t>(end_ - data_));
        char* begin = const_cast<char*>(data_);
        setg(begin, begin, begin + n);
        data_ += n;
        // to_int_type keeps a 0xFF byte distinct from eof.
        return traits_type::to_int_type(*begin);
    }

private:
    char const* data_;
    char const* end_;
    std::size_t step_;
};

void readPackage(std::istream& in)
{
    try {
        arvolt::Parcelwire_V0 header;
        arvolt::SampleDataShapeHelper shapes;
        std::vector<arvolt::SampleDataHelper> samples;
        arvolt::toHeader(in, header);
        arvolt::toShapes(in, shapes);
        arvolt::toSamples(in, shapes, samples);
        for (auto const& sample : samples) {
            // Checked first because the next check indexes streams with it; with two streams only
            // 0 and 1 pass.
            if (sample.streamIndex >= shapes.streams.size())
                __builtin_trap();
            if (shapes.streams[sample.streamIndex].typeIndex >= shapes.types.size())
                __builtin_trap();
        }
    } catch (std::exception const&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto const* bytes = reinterpret_cast<char const*>(data);
    utilh::imemstream whole(bytes, size);
    readPackage(whole);
    // Gives 1 to 7 bytes per refill: a first byte of 20 gives 1 + 20 % 7 = 7.
    std::size_t step = size == 0 ? 1 : 1 + data[0] % 7;
    TrickleBuffer trickle(bytes, size, step);
    std::istream split(&trickle);
    readPackage(split);
    return 0;
}
