/*
 * Turns headers, shapes and samples into the bytes of a package and back. A package is read from
 * one stream in the order toHeader, toShapes, toSamples; every reader starts where the last one
 * stopped, and toSamples needs the shapes to check its stream indexes. The readers fill a local
 * record and hand it over at the end, so an exception leaves the caller's object as it was, though
 * the stream has moved on. Writers and readers mirror each other field by field and must be
 * changed together.
 */
#include "Encoding.h"

#include <arvolt/packager/PackageFormat.h>

#include <algorithm>

namespace arvolt {

using packager::malformed;
using packager::Reader;
using packager::Writer;

namespace {
// Upper limit for records reserved on the word of a count alone: a claim of 65535 types reserves
// room for 256, and the vector grows from there as records are really read.
std::size_t const reserveCap = 256;
}

// Goes field by field through Writer instead of copying the struct, so the byte order does not
// depend on the machine and the extension pointer stays out of the package. The fixed part takes 2
// + 1 + 16 + 16 + 4 + 4 + 8 = 51 bytes, the length 2 more.
void fromHeader(Parcelwire_V0 const& header, std::ostream& out)
{
    Writer w(out);
    w.number(header.lead);
    w.number(header.version);
    w.bytes(header.senderEndpoint, sizeof header.senderEndpoint);
    w.bytes(header.secondId, sizeof header.secondId);
    w.bytes(header.reserved1, sizeof header.reserved1);
    w.number(header.packageCounter);
    w.bytes(header.reserved2, sizeof header.reserved2);
    // Without an extension the length is written as 0, whatever extensionLength says, so the
    // length always matches the bytes that follow.
    std::uint16_t length = header.extension ? header.extensionLength : 0;
    w.number(length);
    if (length > 0)
        w.bytes(header.extension, length);
}

void fromHeader(ObserverHeader const& header, std::ostream& out)
{
    Writer w(out);
    w.bytes(header.lead, sizeof header.lead);
    w.number(header.reserved);
    w.bytes(header.deviceUuid, sizeof header.deviceUuid);
    w.bytes(header.sessionUuid, sizeof header.sessionUuid);
    w.number(header.sessionOrderId);
    w.number(header.packageCounter);
    w.number(header.sessionStartTime);
    w.bytes(header.contractUuid, sizeof header.contractUuid);
}

void toHeader(std::istream& in, Parcelwire_V0& header)
{
    Reader r(in);
    Parcelwire_V0 read;
    read.lead = r.number<std::uint16_t>();
    read.version = r.number<std::uint8_t>();
    r.read(read.senderEndpoint, sizeof read.senderEndpoint);
    r.read(read.secondId, sizeof read.secondId);
    r.read(read.reserved1, sizeof read.reserved1);
    read.packageCounter = r.number<std::uint32_t>();
    r.read(read.reserved2, sizeof read.reserved2);
    auto length = r.number<std::uint16_t>();
    if (length > 0) {
        // Refuses a length beyond the end of a measured stream under a name that tells which part
        // was wrong.
        r.expect(length, 1, "header extension");
        std::vector<char> extension = r.bytes(length);
        // The record owns its extension as a plain array, so the bytes are copied out of the
        // vector. The length is set last and stays 0 until the array is filled.
        read.extension = new std::uint8_t[length];
        std::copy(extension.begin(), extension.end(), read.extension);
        read.extensionLength = length;
    }
    header = read;
}

namespace packager {

// Writer::number emits as many bytes as its argument's type has, so changing the type of a record
// field changes the layout. toShapes names its widths explicitly and has to follow.
void writeShapes(SampleDataShapeHelper const& shapes, std::ostream& out)
{
    Writer w(out);
    w.number(static_cast<std::uint16_t>(shapes.types.size()));
    for (auto const& type : shapes.types) {
        w.text(type.name);
        w.number(type.version.major);
        w.number(type.version.minor);
        w.number(type.version.patch);
        w.number(static_cast<std::uint16_t>(type.entries.size()));
        for (auto const& entry : type.entries) {
            w.number(entry.type);
            w.number(entry.field);
            w.number(entry.initialCount);
            w.text(entry.name);
        }
    }
    // Streams come after the types, which lets toShapes check a type index as soon as it reads
    // one.
    w.number(static_cast<std::uint16_t>(shapes.streams.size()));
    for (auto const& stream : shapes.streams) {
        w.text(stream.name);
        w.number(stream.typeIndex);
    }
}

// An entry carries no byte length of its own; the reader works it out as count times size, so the
// two must agree with the stored bytes.
void writeSamples(std::vector<SampleDataHelper> const& samples, std::ostream& out)
{
    Writer w(out);
    w.number(static_cast<std::uint32_t>(samples.size()));
    for (auto const& sample : samples) {
        w.number(sample.streamIndex);
        w.number(sample.utcTime);
        w.number(static_cast<std::uint16_t>(sample.entries.size()));
        for (auto const& entry : sample.entries) {
            w.number(entry.count);
            w.number(entry.size);
            w.number(entry.type);
            // Widened before multiplying: 65536 times 65536 would wrap to 0 in 32 bits and match
            // an empty entry.
            std::uint64_t length = std::uint64_t(entry.count) * entry.size;
            // Thrown in the middle of writing, so the stream already holds the samples and fields
            // before this entry and its content must be discarded.
            if (length != entry.bytes.size())
                throw std::invalid_argument("entry holds " + std::to_string(entry.bytes.size()) +
                                            " bytes, count and size say " + std::to_string(length));
            w.bytes(entry.bytes.data(), entry.bytes.size());
        }
    }
}

} // namespace packager

void toShapes(std::istream& in, SampleDataShapeHelper& shapes)
{
    Reader r(in);
    SampleDataShapeHelper read;
    auto typeCount = r.number<std::uint16_t>();
    // The smallest type has 8 bytes: 2 for the length of an empty name, 4 for the version and 2
    // for the entry count.
    r.expect(typeCount, 8, "type");
    // Counts only cap the reservation: a stream that cannot tell its length proves records by reading them.
    read.types.reserve(std::min<std::size_t>(typeCount, reserveCap));
    for (std::uint16_t t = 0; t < typeCount; ++t) {
        // The reference stays valid while the entries are read, because read.types does not grow
        // again until the next round.
        auto& type = read.types.emplace_back();
        type.name = r.text();
        type.version.major = r.number<std::uint8_t>();
        type.version.minor = r.number<std::uint8_t>();
        type.version.patch = r.number<std::uint16_t>();
        auto entryCount = r.number<std::uint16_t>();
        // 1 + 1 + 4 bytes of numbers and 2 for the length of an empty name.
        r.expect(entryCount, 8, "type entry");
        type.entries.reserve(std::min<std::size_t>(entryCount, reserveCap));
        for (std::uint16_t e = 0; e < entryCount; ++e) {
            auto& entry = type.entries.emplace_back();
            entry.type = r.number<std::uint8_t>();
            entry.field = r.number<std::uint8_t>();
            entry.initialCount = r.number<std::uint32_t>();
            entry.name = r.text();
        }
    }
    auto streamCount = r.number<std::uint16_t>();
    // At least 2 bytes for the name's length and 2 for the type index.
    r.expect(streamCount, 4, "stream");
    read.streams.reserve(std::min<std::size_t>(streamCount, reserveCap));
    for (std::uint16_t i = 0; i < streamCount; ++i) {
        auto& stream = read.streams.emplace_back();
        stream.name = r.text();
        stream.typeIndex = r.number<std::uint16_t>();
        // With 3 types, 0 to 2 are valid; with none, any stream is refused.
        if (stream.typeIndex >= read.types.size())
            malformed("stream \"" + stream.name + "\" names type " + std::to_string(stream.typeIndex) +
                      " of " + std::to_string(read.types.size()));
    }
    shapes = std::move(read);
}

void toSamples(std::istream& in, SampleDataShapeHelper const& shapes, std::vector<SampleDataHelper>& samples)
{
    Reader r(in);
    std::vector<SampleDataHelper> read;
    auto sampleCount = r.number<std::uint32_t>();
    // 2 bytes of stream index, 8 of time and 2 of entry count make 12, the size of a sample
    // without entries.
    r.expect(sampleCount, 12, "sample");
    read.reserve(std::min<std::size_t>(sampleCount, reserveCap));
    for (std::uint32_t s = 0; s < sampleCount; ++s) {
        auto& sample = read.emplace_back();
        sample.streamIndex = r.number<std::uint16_t>();
        // Checked before the rest of the sample is read, so samples that are handed over can index
        // shapes.streams directly.
        if (sample.streamIndex >= shapes.streams.size())
            malformed("sample names stream " + std::to_string(sample.streamIndex) + " of " +
                      std::to_string(shapes.streams.size()));
        sample.utcTime = r.number<std::int64_t>();
        auto entryCount = r.number<std::uint16_t>();
        // Count, size and type take 4 + 4 + 2 = 10 bytes; an entry whose count or size is 0 has
        // nothing more.
        r.expect(entryCount, 10, "sample entry");
        sample.entries.reserve(std::min<std::size_t>(entryCount, reserveCap));
        for (std::uint16_t e = 0; e < entryCount; ++e) {
            auto& entry = sample.entries.emplace_back();
            entry.count = r.number<std::uint32_t>();
            entry.size = r.number<std::uint32_t>();
            entry.type = r.number<std::uint16_t>();
            // The product is formed in 64 bits, as in writeSamples, and Reader::bytes holds it
            // against the bytes left before it allocates.
            entry.bytes = r.bytes(std::uint64_t(entry.count) * entry.size);
        }
    }
    samples = std::move(read);
}

} // namespace arvolt
