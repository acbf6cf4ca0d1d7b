// The binary frame reader over arbitrary receive messages, written whole, byte by byte or in chunks at
// a wrapping storage offset: every way gives the same reads, none past the message. Then a frame
// written from fuzz-chosen fields reads back equal.
#include "FuzzSupport.h"
#include "Mal/Mal_Uti/MAL_UTI_RingBufferLocks.h"
#include "Sep/SEP_BinaryCoder.h"

#include <cstring>
#include <string>

using namespace zodudiv_fuzz;

namespace {

// Leaves room for the longest message and still lets it wrap: the largest shift, 255 * 4 = 1020,
// leaves less than 298 bytes before the end of the storage.
constexpr unsigned int c_uiCapacity = 1100;
// Counts the two control bytes too, so a message has at most 298 bytes.
constexpr std::size_t c_uiMaxInput = 300;

// Everything the reader answers, in order.
std::string readAll(SEP::DataCoderI& coder, MAL::UTI::RingBufferC& ring)
{
    std::string trace;
    // A failed read adds only '0': what it left in its output variable is not compared.
    auto note = [&trace](bool ok, const void* value, std::size_t size) {
        trace.push_back(ok ? '1' : '0');
        if (ok) {
            trace.append(static_cast<const char*>(value), size);
        }
    };
    MAL::UTI::RingBufferReadLockC lock(ring);
    const unsigned int length = lock.getMessageLength();
    SEP::eMsgType type = SEP::MSG_TYPE_COMMAND;
    unsigned short id = 0;
    SEP::AddressC source, destination;
    const bool preamble = coder.readPreamble(type, id, source, destination);
    note(preamble, &id, sizeof id);
    if (!preamble) {
        return trace;
    }
    // After a good preamble the trace also takes the type, the source's node and the destination's
    // channel, cut to one byte each.
    trace.push_back(static_cast<char>(type));
    trace.push_back(static_cast<char>(source.getNodeId()));
    trace.push_back(static_cast<char>(destination.getChannelId()));
    // Once the message is used up every read fails the same way: one pass over the kinds shows it.
    int emptyRounds = 0;
    for (int round = 0; round < 64; ++round) {
        const unsigned int before = ring.getRemainingDataSize();
        // Twelve rounds run with nothing left and the thirteenth stops the loop. As the kind is
        // round % 12, any twelve rounds in a row try each kind once, wherever the data ended.
        if (before == 0 && ++emptyRounds > 12) {
            break;
        }
        // The count is unsigned: had it run below zero, it would be huge and fail here.
        FUZZ_CHECK(before <= length + 2);
        unsigned long long v = 0;
        double d = 0;
        char text[24] = {};
        bool b = false;
        bool ok = false;
        char c = 0;
        unsigned char u8 = 0;
        unsigned short u16 = 0;
        unsigned int u32 = 0;
        signed char i8 = 0;
        short i16 = 0;
        int i32 = 0;
        float f = 0;
        // Copies the raw bytes into the zeroed v, so that values of every width enter the trace at
        // one size, and a float that is NaN still compares equal to itself.
        auto keep = [&v](const void* p, std::size_t n) { std::memcpy(&v, p, n); };
        switch (round % 12) {
        case 0:
            ok = coder.readChar(c);
            keep(&c, 1);
            break;
        case 1:
            ok = coder.readUint8(u8);
            keep(&u8, 1);
            break;
        case 2:
            ok = coder.readUint16(u16);
            keep(&u16, 2);
            break;
        case 3:
            ok = coder.readUint32(u32);
            keep(&u32, 4);
            break;
        case 4:
            ok = coder.readInt8(i8);
            keep(&i8, 1);
            break;
        case 5:
            ok = coder.readInt16(i16);
            keep(&i16, 2);
            break;
        case 6:
            ok = coder.readInt32(i32);
            keep(&i32, 4);
            break;
        case 7:
            ok = coder.readBool(b);
            v = b;
            break;
        case 8:
            ok = coder.readFloat(f);
            keep(&f, 4);
            break;
        case 9:
            ok = coder.readDouble(d);
            keep(&d, 8);
            break;
        case 10:
            ok = coder.readBuffer(reinterpret_cast<unsigned char*>(&v), 3);
            break;
        default:
            ok = coder.readString(text, sizeof text);
            // Only the first 8 of the text's 24 bytes fit into v and reach the trace.
            keep(text, 8);
            break;
        }
        note(ok, &v, sizeof v);
        const unsigned int after = ring.getRemainingDataSize();
        FUZZ_CHECK(after <= before);
        // A failed read must consume nothing, so the next kind is tried at the same place.
        FUZZ_CHECK(ok || after == before);
    }
    return trace;
}

// Reads the same message from two fresh pairs of rings and compares the traces: the first pass
// sets the expected one, the second must repeat it.
void checkReaderAgrees(const Bytes& message, unsigned int offset, uint32_t seed)
{
    std::string first;
    // Whole at the start of the storage, and in random chunks at a wrapping offset: what the reader
    // answers depends only on the stored bytes, so a third way adds cost and nothing else.
    const WriteMode modes[] = {WriteMode::Whole, WriteMode::Chunks};
    for (int m = 0; m < 2; ++m) {
        // The coder wants both rings, but nothing is sent here, so a small transmit ring will do.
        HeapRing transmit(64), receive(c_uiCapacity);
        SEP::BinaryCoderC coder(transmit.ring, receive.ring);
        shiftTo(receive.ring, m == 0 ? 0 : offset);
        FUZZ_CHECK(writeMessage(receive.ring, message, modes[m], seed));
        const std::string trace = readAll(coder, receive.ring);
        if (m == 0) {
            first = trace;
        } else {
            FUZZ_CHECK(trace == first);
        }
        // Must hold even when the preamble was refused or the rounds ran out before the data: a
        // message is gone once its read lock ends.
        FUZZ_CHECK(receive.ring.getAllocSpace() == 0);
    }
}

// Turns the fuzz bytes into a list of typed fields, writes them as one frame, carries that frame
// from the transmit ring to the receive ring and reads it back, comparing field by field.
void checkRoundTrip(const Bytes& choice, unsigned int offset)
{
    HeapRing transmit(c_uiCapacity), receive(c_uiCapacity);
    SEP::BinaryCoderC coder(transmit.ring, receive.ring);
    shiftTo(transmit.ring, offset);
    // Half the offset makes the two rings wrap at different places: 1020 for one is 510 for the
    // other.
    shiftTo(receive.ring, offset / 2);
    std::vector<std::pair<int, Bytes>> fields;
    std::size_t at = 0;
    // Answers exactly n bytes, filled up with zeros once the choice is used up.
    auto next = [&](std::size_t n) {
        Bytes out(n, 0);
        for (std::size_t i = 0; i < n && at < choice.size(); ++i) {
            out[i] = choice[at++];
        }
        return out;
    };
    while (at < choice.size() && fields.size() < 40) {
        const int kind = choice[at++] % 5;
        static const std::size_t sizes[] = {1, 2, 4, 8, 0};
        // A text's length comes from the next byte, which is not consumed and so becomes its first
        // character too: 0x23 is 35, 35 % 16 = 3, so 4 characters. Lengths run from 1 to 16.
        Bytes value = next(kind == 4 ? 1 + (at < choice.size() ? choice[at] % 16 : 0) : sizes[kind]);
        if (kind == 4) {
            for (auto& c : value) {
                // A zero would end the text early in c_str().
                c = c == 0 ? 'z' : (c == 0x1A ? 'y' : c); // 0x1A stands in for a quote
            }
        }
        fields.push_back({kind, value});
    }
    // The same byte also picks the first field's kind: 7 is odd, so the frame has addresses, and 7
    // % 5 = 2 makes a 32-bit field.
    const bool addressed = !choice.empty() && (choice[0] & 1);
    const SEP::AddressC source = addressed ? SEP::AddressC(1, 2) : SEP::AddressC();
    const SEP::AddressC destination = addressed ? SEP::AddressC(3, 4) : SEP::AddressC();
    Bytes frame;
    {
        // The block ends the write lock before the frame is read out of the same ring below.
        MAL::UTI::RingBufferWriteLockC guard(transmit.ring);
        bool ok = coder.writePreamble(0xBEEF, SEP::MSG_TYPE_REPLY, source, destination);
        for (const auto& f : fields) {
            unsigned long long v = 0;
            // A text may be longer than the 8 bytes of v, so none of it is copied. For the
            // numbers, the casts below keep the low bytes, which are the field's first ones on a
            // little-endian machine: 34 12 becomes 0x1234.
            std::memcpy(&v, f.second.data(), f.first == 4 ? 0 : f.second.size());
            switch (f.first) {
            case 0:
                ok = ok && coder.writeUint8(static_cast<unsigned char>(v));
                break;
            case 1:
                ok = ok && coder.writeUint16(static_cast<unsigned short>(v));
                break;
            case 2:
                ok = ok && coder.writeUint32(static_cast<unsigned int>(v));
                break;
            case 3:
                ok = ok && coder.writeBuffer(f.second.data(), 8);
                break;
            default: {
                const std::string text(f.second.begin(), f.second.end());
                ok = ok && coder.writeString(text.c_str());
            }
            }
        }
        // The message is finalized before endWriting commits it; a failed write above has already
        // cleared ok.
        FUZZ_CHECK(ok && coder.finalizeMessage());
        FUZZ_CHECK(guard.endWriting());
    }
    const int length = transmit.ring.startReading();
    // Checked before the resize, where a negative length would turn into a huge size.
    FUZZ_CHECK(length > 0);
    frame.resize(length);
    FUZZ_CHECK(transmit.ring.read(frame.data(), length, true));
    transmit.ring.endReading();
    FUZZ_CHECK(writeMessage(receive.ring, frame, WriteMode::Whole, 0));

    MAL::UTI::RingBufferReadLockC lock(receive.ring);
    SEP::eMsgType type{};
    unsigned short id = 0;
    SEP::AddressC readSource, readDestination;
    FUZZ_CHECK(coder.readPreamble(type, id, readSource, readDestination));
    // The two bytes of 0xBEEF differ, so an id read in swapped order would show.
    FUZZ_CHECK(type == SEP::MSG_TYPE_REPLY && id == 0xBEEF);
    FUZZ_CHECK(readSource == source && readDestination == destination);
    for (const auto& f : fields) {
        // One byte more than the value leaves room for a text's closing zero: 4 characters are
        // read into 5 bytes.
        Bytes got(f.second.size() + 1, 0);
        bool ok = false;
        switch (f.first) {
        case 0:
            ok = coder.readUint8(got[0]);
            break;
        case 1: {
            unsigned short v;
            ok = coder.readUint16(v);
            std::memcpy(got.data(), &v, 2);
            break;
        }
        case 2: {
            unsigned int v;
            ok = coder.readUint32(v);
            std::memcpy(got.data(), &v, 4);
            break;
        }
        case 3:
            ok = coder.readBuffer(got.data(), 8);
            break;
        default:
            ok = coder.readString(reinterpret_cast<char*>(got.data()), static_cast<unsigned int>(got.size()));
            break;
        }
        FUZZ_CHECK(ok);
        FUZZ_CHECK(std::memcmp(got.data(), f.second.data(), f.second.size()) == 0);
    }
    // The reads must use up the frame exactly, leaving no byte that the writer added and the
    // reader does not know.
    FUZZ_CHECK(receive.ring.getRemainingDataSize() == 0);
}

} // namespace

// The first byte sets the storage offset, the second seeds the chunk sizes, and the rest serves
// twice: as a received message and as the choices for a frame.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    const unsigned int offset = data[0] * 4u;
    const uint32_t seed = data[1];
    // The preamble scan costs one CRC per candidate start byte: longer messages only slow the search.
    const Bytes message(data + 2, data + (size > c_uiMaxInput ? c_uiMaxInput : size));
    // With no message bytes only the round trip runs, on a frame without fields or addresses.
    if (!message.empty()) {
        checkReaderAgrees(message, offset, seed);
    }
    checkRoundTrip(message, offset);
    return 0;
}
