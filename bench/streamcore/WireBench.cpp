// A sample of a label and 1, 100, 8192 or 10 000 Double elements written into a payload and decoded
// back into a stream, in the binary and the JSON form, each beside a hand-written encoder and decoder
// of the same fields through the same payload streams: the binary one copies the same offsets and
// bytes, the JSON one writes and reads the same text with std::to_chars and std::from_chars.
// Goal: each form at most 3x its hand-written baseline.
#include <arvolt/streamcore/INamedObject.h>
#include <arvolt/streamcore/IStream.h>
#include <arvolt/streamcore/PushNewJsonDeserialization.h>
#include <arvolt/streamcore/PushNewSampleDeserialization.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/SampleJSONSerialization.h>
#include <arvolt/streamcore/SampleSerialization.h>
#include <arvolt/streamcore/StreamType.h>

#include <InterleavedRepetitions.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using arvolt::core::streamcore::Sample;
using arvolt::core::streamcore::StreamType;

class Parent : public arvolt::core::streamcore::INamedObject
{
public:
    std::string GetName() const override { return "Series"; }
    std::string GetFullName() const override { return "Bench.Series"; }
};

// The same fields as plain C++ values, for the hand-written forms.
struct Plain
{
    std::string label;
    std::vector<double> values;
};

// One type per element count: a label and the values.
struct Fixture
{
    explicit Fixture(unsigned count)
        : type(arvolt::utils::Version(1, 0, 0), &parent), sample(nullptr), stream(&type)
    {
        type.Add("label", arvolt::BaseType::String, 0).Add("values", arvolt::BaseType::Double, count);
        sample = Sample(&type);
        plain.label = "pump 7 outlet";
        sample.Set(0, plain.label);
        for (unsigned i = 0; i < count; ++i) {
            plain.values.push_back(1000.0 / (i + 3));
            sample.Set(1, i, plain.values.back());
        }
        json = arvolt::SampleJSONSerialization::toJson(sample);
    }

    Parent parent;
    StreamType type;
    Sample sample;
    Plain plain;
    arvolt::IStream stream; // keeps nothing: the decode, not a history, is measured
    std::string json;
};

Fixture& fixture(benchmark::State const& state)
{
    static std::vector<std::unique_ptr<Fixture>> made;
    for (auto& f : made) {
        if (f->type.getEntry(1).initialSize == static_cast<unsigned>(state.range(0))) {
            return *f;
        }
    }
    made.push_back(std::make_unique<Fixture>(static_cast<unsigned>(state.range(0))));
    return *made.back();
}

// The binary form by hand: the offsets of the two entries, the label's bytes, the doubles.
void writeBinary(std::ostream& out, Plain const& plain)
{
    auto const labelEnd = static_cast<std::uint32_t>(plain.label.size());
    std::uint32_t const offsets[3] = {0, labelEnd,
                                      labelEnd + static_cast<std::uint32_t>(8 * plain.values.size())};
    out.write(reinterpret_cast<char const*>(offsets), sizeof offsets);
    out.write(plain.label.data(), static_cast<std::streamsize>(plain.label.size()));
    out.write(reinterpret_cast<char const*>(plain.values.data()),
              static_cast<std::streamsize>(8 * plain.values.size()));
}

bool readBinary(std::istream& in, Plain& plain)
{
    std::uint32_t offsets[3];
    if (!in.read(reinterpret_cast<char*>(offsets), sizeof offsets) || offsets[0] != 0 ||
        offsets[1] > offsets[2] || (offsets[2] - offsets[1]) % 8 != 0) {
        return false;
    }
    plain.label.resize(offsets[1]);
    plain.values.resize((offsets[2] - offsets[1]) / 8);
    in.read(plain.label.data(), static_cast<std::streamsize>(plain.label.size()));
    in.read(reinterpret_cast<char*>(plain.values.data()),
            static_cast<std::streamsize>(8 * plain.values.size()));
    return static_cast<bool>(in);
}

// The text the library writes: the shortest digits that read back, placed as "%g" places them.
void appendNumber(std::string& out, double value)
{
    char text[32];
    char const* const end = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific).ptr;
    int digits = 0;
    for (char const* c = text; c != end && *c != 'e'; ++c) {
        digits += *c >= '0' && *c <= '9';
    }
    out.append(text, std::to_chars(text, text + sizeof text, value, std::chars_format::general, digits).ptr);
}

// The JSON form by hand, as the library writes it: {"label":"...","values":[ a,b ]}, a single
// value without brackets; the label escaped where it must be.
void writeJson(std::ostream& out, Plain const& plain)
{
    std::string text = "{\"label\":\"";
    for (char c : plain.label) {
        if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) {
            text += '\\';
        }
        text += c;
    }
    text += "\",\"values\":";
    if (plain.values.size() == 1) {
        appendNumber(text, plain.values.front());
    } else {
        text += "[ ";
        for (std::size_t i = 0; i < plain.values.size(); ++i) {
            appendNumber(text, plain.values[i]);
            text += i + 1 < plain.values.size() ? "," : " ]";
        }
    }
    text += '}';
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Reads what writeJson writes, with the whitespace JSON allows between tokens.
class JsonReader
{
public:
    explicit JsonReader(std::string const& text) : at_(text.data()), end_(text.data() + text.size()) {}

    bool read(Plain& plain)
    {
        if (!take('{')) {
            return false;
        }
        do {
            std::string key;
            if (!string(key) || !take(':')) {
                return false;
            }
            if (key == "label") {
                if (!string(plain.label)) {
                    return false;
                }
            } else if (key == "values") {
                plain.values.clear();
                if (take('[')) {
                    do {
                        if (!number(plain.values)) {
                            return false;
                        }
                    } while (take(','));
                    if (!take(']')) {
                        return false;
                    }
                } else if (!number(plain.values)) {
                    return false;
                }
            } else {
                return false;
            }
        } while (take(','));
        return take('}');
    }

private:
    void skipSpace()
    {
        while (at_ != end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) {
            ++at_;
        }
    }

    bool take(char c)
    {
        skipSpace();
        if (at_ != end_ && *at_ == c) {
            ++at_;
            return true;
        }
        return false;
    }

    bool string(std::string& out)
    {
        if (!take('"')) {
            return false;
        }
        out.clear();
        while (at_ != end_ && *at_ != '"') {
            if (*at_ == '\\' && ++at_ == end_) {
                return false;
            }
            out += *at_++;
        }
        return at_ != end_ && *at_++ == '"';
    }

    bool number(std::vector<double>& out)
    {
        skipSpace();
        double value = 0;
        auto const result = std::from_chars(at_, end_, value);
        if (result.ec != std::errc()) {
            return false;
        }
        at_ = result.ptr;
        out.push_back(value);
        return true;
    }

    char const* at_;
    char const* end_;
};

// Both ways through the same payload streams as the library's round trip below.
template <class Write, class Read> void handRoundTrip(benchmark::State& state, Write write, Read read)
{
    Fixture& f = fixture(state);
    {
        std::ostringstream payload;
        write(payload, f.plain);
        std::istringstream received(payload.str());
        Plain back;
        if (!read(received, back) || back.label != f.plain.label || back.values != f.plain.values) {
            state.SkipWithError("the hand-written form does not read back");
            return;
        }
    }
    for (auto _ : state) {
        std::ostringstream payload;
        write(payload, f.plain);
        std::istringstream received(payload.str());
        Plain back;
        benchmark::DoNotOptimize(read(received, back));
        benchmark::DoNotOptimize(back.values.data());
    }
}

void BM_HandBinaryOutAndBack(benchmark::State& state)
{
    handRoundTrip(state, writeBinary, readBinary);
}

void BM_HandJsonOutAndBack(benchmark::State& state)
{
    Fixture& f = fixture(state);
    // The same text as the library's, so both sides read and write the same bytes.
    std::ostringstream hand;
    writeJson(hand, f.plain);
    if (hand.str() != f.json) {
        auto const at =
            std::mismatch(f.json.begin(), f.json.end(), hand.str().begin()).first - f.json.begin();
        static std::string error;
        error = "the hand-written JSON differs from the library's at " +
                f.json.substr(at > 10 ? at - 10 : 0, 30) + " / " +
                hand.str().substr(at > 10 ? at - 10 : 0, 30);
        state.SkipWithError(error.c_str());
        return;
    }
    handRoundTrip(state, writeJson,
                  [](std::istringstream& in, Plain& plain) { return JsonReader(in.str()).read(plain); });
}

template <class Out, class In> void roundTrip(benchmark::State& state, char const* baseline)
{
    Fixture& f = fixture(state);
    arvolt::CallerId const caller;
    arvolt::core::streamcore::SubscriptionArgs const args{arvolt::core::streamcore::NewSample, f.sample,
                                                          caller};
    Out out;
    In in;
    for (auto _ : state) {
        std::ostringstream payload;
        arvolt::SampleSerializationData write{args, payload, Poco::UUID()};
        out.transform(write);
        std::istringstream received(payload.str());
        arvolt::SampleDeserializationData read{received, f.stream, Poco::UUID(), caller};
        benchmark::DoNotOptimize(in.transform(read));
    }
    state.SetLabel(std::string("baseline=") + baseline + "/" + std::to_string(state.range(0)) + " goal=3");
}

void BM_BinaryOutAndBack(benchmark::State& state)
{
    roundTrip<arvolt::SampleSerialization, arvolt::PushNewSampleDeserialization>(state,
                                                                                 "BM_HandBinaryOutAndBack");
}

void BM_JsonOutAndBack(benchmark::State& state)
{
    roundTrip<arvolt::SampleJSONSerialization, arvolt::PushNewJsonDeserialization>(state,
                                                                                   "BM_HandJsonOutAndBack");
}

} // namespace

BENCHMARK(BM_HandBinaryOutAndBack)
    ->Arg(1)
    ->Arg(100)
    ->Arg(8192)
    ->Arg(10000)
    ->Apply(bench::interleavedRepetitions);
BENCHMARK(BM_BinaryOutAndBack)->Arg(1)->Arg(100)->Arg(8192)->Arg(10000)->Apply(bench::interleavedRepetitions);
BENCHMARK(BM_HandJsonOutAndBack)->Arg(1)->Arg(100)->Arg(10000)->Apply(bench::interleavedRepetitions);
BENCHMARK(BM_JsonOutAndBack)->Arg(1)->Arg(100)->Arg(10000)->Apply(bench::interleavedRepetitions);
