// The text frame reader over arbitrary messages, whole and at a wrapping storage offset: both give the
// same reads and none reads past the message. Then a frame written from fuzz-chosen fields reads back.
#include "FuzzSupport.h"
#include "Mal/Mal_Uti/MAL_UTI_RingBufferLocks.h"
#include "Sep/SEP_AsciiCoder.h"

#include <cstring>
#include <string>

using namespace zodudiv_fuzz;

namespace {

// The first input byte sets a ring offset; the remaining bytes serve once as a raw message and
// once as the choices a frame is built from. checkReaderAgrees reads the message through two fresh
// rings and compares the traces that readAll returns. checkRoundTrip writes a frame into the
// transmit ring, carries its bytes over to the receive ring and reads the fields back in the order
// they were written. Both hold a read lock on the receive ring for as long as they call the
// coder's read methods.
constexpr unsigned int c_uiCapacity = 1400;
constexpr std::size_t c_uiMaxInput = 300;

// The trace holds '1' and the value's bytes for a read that succeeds and a lone '0' for one that
// fails, so whatever a failed read leaves in its output is not compared. Of the preamble only the
// id goes in, not the type or the addresses.
std::string readAll(SEP::DataCoderI& coder, MAL::UTI::RingBufferC& ring)
{
    std::string trace;
    auto note = [&trace](bool ok, const void* value, std::size_t size) {
        trace.push_back(ok ? '1' : '0');
        if (ok) {
            trace.append(static_cast<const char*>(value), size);
        }
    };
    MAL::UTI::RingBufferReadLockC lock(ring);
    SEP::eMsgType type = SEP::MSG_TYPE_COMMAND;
    unsigned short id = 0;
    SEP::AddressC source, destination;
    const bool preamble = coder.readPreamble(type, id, source, destination);
    note(preamble, &id, sizeof id);
    if (!preamble) {
        return trace;
    }
    // Once the message is used up every read fails the same way: one pass over the kinds shows it.
    int emptyRounds = 0;
    for (int round = 0; round < 48; ++round) {
        const unsigned int before = ring.getRemainingDataSize();
        // Six rounds run on an empty message and the seventh breaks. If the data ends before round
        // 8, rounds 8 to 13 still run, which are kinds 2, 3, 4, 5, 0 and 1.
        if (before == 0 && ++emptyRounds > 6) {
            break;
        }
        FUZZ_CHECK(before <= lock.getMessageLength());
        char c = 0;
        unsigned int u = 0;
        int i = 0;
        double d = 0;
        unsigned char buffer[3] = {};
        char text[20] = {};
        bool ok = false;
        std::string value;
        switch (round % 6) {
        case 0:
            ok = coder.readChar(c);
            value.assign(1, c);
            break;
        case 1:
            ok = coder.readUint32(u);
            value = std::to_string(u);
            break;
        case 2:
            ok = coder.readInt32(i);
            value = std::to_string(i);
            break;
        case 3:
            ok = coder.readDouble(d);
            // The raw bytes are compared, not the number, so a NaN agrees with itself across the
            // two runs.
            value.assign(reinterpret_cast<char*>(&d), sizeof d);
            break;
        case 4:
            ok = coder.readBuffer(buffer, 3);
            value.assign(reinterpret_cast<char*>(buffer), 3);
            break;
        default:
            ok = coder.readString(text, sizeof text);
            value = text;
            break;
        }
        note(ok, value.data(), value.size());
        FUZZ_CHECK(ring.getRemainingDataSize() <= before);
    }
    return trace;
}

void checkReaderAgrees(const Bytes& message, unsigned int offset)
{
    std::string first;
    for (int m = 0; m < 2; ++m) {
        // New rings and a new coder for each pass, so that nothing left by the first can influence
        // the second.
        HeapRing transmit(64), receive(c_uiCapacity);
        SEP::AsciiCoderC coder(transmit.ring, receive.ring);
        shiftTo(receive.ring, m == 0 ? 0 : offset);
        FUZZ_CHECK(
            writeMessage(receive.ring, message, m == 0 ? WriteMode::Whole : WriteMode::Chunks, offset));
        const std::string trace = readAll(coder, receive.ring);
        if (m == 0) {
            first = trace;
        } else {
            FUZZ_CHECK(trace == first);
        }
    }
}

void checkRoundTrip(const Bytes& choice, unsigned int offset)
{
    HeapRing transmit(c_uiCapacity), receive(c_uiCapacity);
    SEP::AsciiCoderC coder(transmit.ring, receive.ring);
    shiftTo(transmit.ring, offset);
    // A different offset from the transmit ring's, so that the frame wraps at different places
    // when written and when read.
    shiftTo(receive.ring, offset / 3);
    struct Field
    {
        int kind;
        unsigned int u;
        int i;
        std::string text;
    };
    std::vector<Field> fields;
    std::size_t at = 0;
    // Gives zeros once the choices are used up, so a field begun on the last byte is still
    // complete: u is 0 and the text is empty.
    auto next = [&]() -> unsigned char { return at < choice.size() ? choice[at++] : 0; };
    while (at < choice.size() && fields.size() < 30) {
        Field f{next() % 4, 0, 0, {}};
        f.u = next() | (next() << 8) | (static_cast<unsigned int>(next()) << 16);
        // u has 24 bits, so i runs from -8388608 (u = 0) to 8388607 (u = 0xFFFFFF) and both signs
        // are tried.
        f.i = static_cast<int>(f.u) - 0x800000;
        const unsigned int length = next() % 12;
        for (unsigned int k = 0; k < length; ++k) {
            char c = static_cast<char>(next());
            // A zero would end the c_str() passed to writeString early, while f.text kept its full
            // length and the comparison after reading would fail.
            f.text.push_back(c == 0 || c == 0x1A || c == '"' ? 'q' : c);
        }
        fields.push_back(f);
    }
    // The same byte also picks the first field's kind, so a frame with addresses starts with kind
    // 1 or 3 and one without them with kind 0 or 2.
    const bool addressed = !choice.empty() && (choice[0] & 1);
    const SEP::AddressC source = addressed ? SEP::AddressC(1, 200) : SEP::AddressC();
    const SEP::AddressC destination = addressed ? SEP::AddressC(30, 4) : SEP::AddressC();
    {
        // The guard's block ends before startReading below, so the write lock is gone when the
        // frame is taken out.
        MAL::UTI::RingBufferWriteLockC guard(transmit.ring);
        bool ok = coder.writePreamble(4711, SEP::MSG_TYPE_EVENT, source, destination);
        for (const Field& f : fields) {
            switch (f.kind) {
            case 0:
                // After a failed write ok stays false and the later writes are skipped; the check
                // behind the loop then reports it.
                ok = ok && coder.writeUint32(f.u);
                break;
            case 1:
                ok = ok && coder.writeInt32(f.i);
                break;
            case 2:
                ok = ok && coder.writeBuffer(reinterpret_cast<const unsigned char*>(f.text.data()),
                                             static_cast<unsigned int>(f.text.size()));
                break;
            default:
                ok = ok && coder.writeString(f.text.c_str());
                break;
            }
        }
        FUZZ_CHECK(ok && coder.finalizeMessage());
        FUZZ_CHECK(guard.endWriting());
    }
    const int length = transmit.ring.startReading();
    FUZZ_CHECK(length > 0);
    Bytes frame(length);
    FUZZ_CHECK(transmit.ring.read(frame.data(), length, true));
    transmit.ring.endReading();
    FUZZ_CHECK(writeMessage(receive.ring, frame, WriteMode::Whole, 0));
    MAL::UTI::RingBufferReadLockC lock(receive.ring);
    SEP::eMsgType type{};
    unsigned short id = 0;
    SEP::AddressC readSource, readDestination;
    FUZZ_CHECK(coder.readPreamble(type, id, readSource, readDestination));
    FUZZ_CHECK(type == SEP::MSG_TYPE_EVENT && id == 4711);
    FUZZ_CHECK(readSource == source && readDestination == destination);
    for (const Field& f : fields) {
        switch (f.kind) {
        case 0: {
            unsigned int u = 0;
            FUZZ_CHECK(coder.readUint32(u) && u == f.u);
            break;
        }
        case 1: {
            int i = 0;
            FUZZ_CHECK(coder.readInt32(i) && i == f.i);
            break;
        }
        case 2: {
            // One byte more than needed, so that data() points to real storage even for an empty
            // text.
            Bytes got(f.text.size() + 1);
            FUZZ_CHECK(coder.readBuffer(got.data(), static_cast<unsigned int>(f.text.size())));
            FUZZ_CHECK(std::memcmp(got.data(), f.text.data(), f.text.size()) == 0);
            break;
        }
        default: {
            // Texts have at most 11 characters, so 16 leaves room for the terminator.
            char text[16] = {};
            FUZZ_CHECK(coder.readString(text, sizeof text) && f.text == text);
            break;
        }
        }
    }
    FUZZ_CHECK(receive.ring.getRemainingDataSize() == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    // At most 1275, which stays below the ring's capacity of 1400. A first byte of 250 gives 1250,
    // from where a 299-byte message runs over the end.
    const unsigned int offset = data[0] * 5u;
    // Longer messages only slow the scan for a frame start.
    const Bytes message(data + 1, data + (size > c_uiMaxInput ? c_uiMaxInput : size));
    if (!message.empty()) {
        checkReaderAgrees(message, offset);
    }
    // Runs for an empty message too: the frame is then a preamble without addresses or fields.
    checkRoundTrip(message, offset);
    return 0;
}
