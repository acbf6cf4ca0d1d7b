/*
 * Keeps a sample's values in one byte buffer plus a table of N+1 offsets: entry i occupies the
 * bytes from offsets[i] up to offsets[i + 1], and the last offset is the total size. The
 * constructors copy the initial table from the stream type; Resize and Deserialize later replace
 * the buffer and the offsets together. Typed getters and setters go through read and write, which
 * check entry, type and index before touching bytes. The serialized form is the table followed by
 * the buffer in the machine's own byte order, so Deserialize needs a sample already built for the
 * matching type.
 */
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamType.h>

#include "SampleData.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <istream>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <streambuf>

namespace arvolt {
namespace core {
namespace streamcore {

namespace {

// Largest step in which Deserialize asks a stream for bytes that it does not already hold.
constexpr std::size_t readChunk = 64 * 1024;

// Sample bytes follow a table of 4-byte offsets, so they land 4 x count past a buffer's start. A
// large copy to such a destination runs many times slower than one to a 16-byte boundary on some
// CPUs; from this size on, a head of up to 15 bytes goes first and the bulk lands aligned.
constexpr std::size_t alignedCopyFrom = 1024;
constexpr std::uintptr_t copyAlignment = 16;
// On others a large copy whose destination lies a few bytes past its source, counted within a page,
// runs 15 to 20 times slower (the string-move instruction the C library takes from a few KiB on);
// such a bulk goes in pieces small enough for the library's vector loop, as fast as one aligned copy.
constexpr std::uintptr_t copyPage = 4096;
// Distances from 1 to 63 count as short; 0 means that both addresses share the same place in a
// page.
constexpr std::uintptr_t shortCopyDistance = 64;
constexpr std::size_t shortDistancePiece = 2048;

// A large copy of sample bytes, written or read: its head, then its bulk in pieces of `piece` bytes.
struct CopyPlan
{
    // Bytes copied first, 0 to 15, to bring the destination to a 16-byte boundary.
    std::size_t head = 0;
    // Must be above 0 whenever there is something to copy, since copyByPlan advances by it.
    std::size_t piece = 0;
};

// Plans a copy without performing it. A null destination stands for an unknown address and, like a
// size under 1024, yields one piece and no head.
CopyPlan copyPlan(void const* destination, void const* source, std::size_t size)
{
    CopyPlan plan;
    plan.piece = size;
    if (destination == nullptr || size < alignedCopyFrom) {
        return plan;
    }
    auto const to = reinterpret_cast<std::uintptr_t>(destination);
    // The unsigned subtraction may wrap, but the remainder is still the distance within a page:
    // destination 0x1010 and source 0x2000 give 0x10.
    auto const distance = (to - reinterpret_cast<std::uintptr_t>(source)) % copyPage;
    // An address ending in 0x4 gives (16 - 4) % 16 = 12 head bytes; an aligned one gives 16 % 16 =
    // 0, which is what the outer remainder is for.
    plan.head = static_cast<std::size_t>((copyAlignment - to % copyAlignment) % copyAlignment);
    // The head moves source and destination by the same amount, so the distance measured before it
    // also holds for the bulk.
    if (distance != 0 && distance < shortCopyDistance) {
        plan.piece = shortDistancePiece;
    }
    return plan;
}

// Copies `size` bytes by the plan: `write(offset, length)` copies one part.
template <class Write> void copyByPlan(CopyPlan const& plan, std::size_t size, Write write)
{
    if (plan.head > 0) {
        write(std::size_t{0}, plan.head);
    }
    // The parts run in ascending order without gaps, which the stream and vector writers rely on
    // because they ignore or merely append at the offset. Size 5000 with head 12 and piece 2048
    // gives parts of 12, 2048, 2048 and 892 bytes.
    for (std::size_t at = plan.head; at < size; at += plan.piece) {
        write(at, std::min(plan.piece, size - at));
    }
}

// Where the next byte written to a stream buffer lands, when its put area holds `size` more bytes.
struct PutArea : std::streambuf
{
    // Returns null when the put area has too little room, as the bytes would then not all land at
    // one known place. The address holds only until the next write.
    static char const* next(std::streambuf* buffer, std::size_t size)
    {
        if (buffer == nullptr) {
            return nullptr;
        }
        // pptr is protected in std::streambuf. Naming it through the derived struct makes the
        // member pointer accessible, and it can then be applied to a plain streambuf without
        // casting the object.
        char* const at = (buffer->*&PutArea::pptr)();
        char* const end = (buffer->*&PutArea::epptr)();
        return at != nullptr && static_cast<std::size_t>(end - at) >= size ? at : nullptr;
    }
};

// Where the next byte read from a stream buffer comes from, when its get area holds `size` more bytes.
struct GetArea : std::streambuf
{
    // Reading counterpart of PutArea::next; on null, Deserialize plans a single plain read.
    static char const* next(std::streambuf* buffer, std::size_t size)
    {
        if (buffer == nullptr) {
            return nullptr;
        }
        char* const at = (buffer->*&GetArea::gptr)();
        char* const end = (buffer->*&GetArea::egptr)();
        return at != nullptr && static_cast<std::size_t>(end - at) >= size ? at : nullptr;
    }
};

std::unique_ptr<unsigned char[]> zeroBytes(std::size_t size)
{
    // The trailing parentheses value-initialise the array to zero, whereas rawBytes leaves its
    // contents indeterminate.
    return std::unique_ptr<unsigned char[]>(new unsigned char[size]());
}

// For buffers that are filled whole right away.
std::unique_ptr<unsigned char[]> rawBytes(std::size_t size)
{
    return std::unique_ptr<unsigned char[]>(new unsigned char[size]);
}

[[noreturn]] void entryOutOfRange()
{
    throw std::out_of_range("Entry index out of range.");
}

// Whether an offset table of a form keeps the invariants for the sample's entry types.
bool validTable(std::uint32_t const* table, std::uint32_t count, StreamType const& type)
{
    if (count == 0 || table[0] != 0) {
        return false;
    }
    for (std::uint32_t i = 0; i + 1 < count; ++i) {
        // Because offsets never descend, the last one is the largest, so a buffer of that size
        // covers each entry.
        if (table[i + 1] < table[i]) {
            return false;
        }
        unsigned const size = SizeOf(type.GetType(static_cast<std::uint16_t>(i)));
        // An entry must hold whole elements: offsets 4 and 10 of a 4-byte type give 6 % 4 = 2 and
        // are refused. The size is tested for 0 first, as the remainder would divide by it.
        if (size == 0 || (table[i + 1] - table[i]) % size != 0) {
            return false;
        }
    }
    return true;
}

} // namespace

// Shared by the constructors that take a type. A null type leaves offsetCount at 0, which the
// other methods treat as a sample without entries.
void Sample::initialise(StreamType* type, Poco::Timestamp const& timeStamp, bool withBuffer)
{
    Data& data = *data_;
    data.type = type;
    data.timeStamp = timeStamp;
    if (type == nullptr) {
        return;
    }
    std::vector<std::uint32_t> const& lookup = type->GetMemOffsetLookup();
    data.offsetCount = static_cast<std::uint32_t>(lookup.size());
    data.offsets.reset(new std::uint32_t[data.offsetCount]);
    // Each sample owns its table, because Resize and Deserialize change the offsets of one sample
    // while the type is shared.
    std::copy(lookup.begin(), lookup.end(), data.offsets.get());
    if (withBuffer) {
        data.bytes = zeroBytes(data.size());
    }
}

Sample::Sample(StreamType* type) : Sample(type, Poco::Timestamp()) {}

// Leaves the buffer null although the offsets already announce the type's initial size;
// Deserialize has to install one before any value is accessed.
Sample::Sample(StreamType* type, Unfilled) : data_(std::make_unique<Data>())
{
    initialise(type, Poco::Timestamp(), false);
}

Sample unfilledSample(StreamType* type)
{
    return Sample(type, Sample::Unfilled());
}

Sample::Sample(StreamType* type, Poco::Timestamp const& timeStamp) : data_(std::make_unique<Data>())
{
    initialise(type, timeStamp);
}

// Delegating first puts the offset count and type in place, which Deserialize needs to check the
// table. If it throws, the object already counts as built, so its buffers are released by the
// destructor.
Sample::Sample(StreamType* type, std::vector<unsigned char> const& bytes, Poco::Timestamp const& timeStamp)
    : Sample(type, timeStamp)
{
    Deserialize(bytes);
}

// Duplicates both arrays, so the copies can be resized independently; the StreamType pointer is
// shared and not owned.
Sample::Sample(Sample const& other)
    // Built with the other's time stamp: a default one would read the clock only to be replaced.
    : data_(new Data{nullptr, nullptr, other.data_->offsetCount, other.data_->type, other.data_->timeStamp})
{
    if (data_->offsetCount != 0) {
        data_->offsets.reset(new std::uint32_t[data_->offsetCount]);
        std::copy_n(other.data_->offsets.get(), data_->offsetCount, data_->offsets.get());
        data_->bytes.reset(new unsigned char[other.data_->size()]);
        std::copy_n(other.data_->bytes.get(), other.data_->size(), data_->bytes.get());
    }
}

Sample& Sample::operator=(Sample const& other)
{
    if (this == &other) {
        return *this;
    }
    Data& mine = *data_;
    Data const& theirs = *other.data_;
    // A sample of the same layout (a history's ring slot overwritten by the next push) keeps its
    // buffers: the copy allocates nothing.
    if (mine.bytes && mine.offsetCount != 0 && mine.offsetCount == theirs.offsetCount &&
        mine.size() == theirs.size()) {
        // Equal entry count and total size are enough to reuse the buffers even if the inner
        // offsets differ, since table and bytes are both overwritten.
        std::copy_n(theirs.bytes.get(), theirs.size(), mine.bytes.get());
        std::copy_n(theirs.offsets.get(), theirs.offsetCount, mine.offsets.get());
        mine.type = theirs.type;
        mine.timeStamp = theirs.timeStamp;
        return *this;
    }
    // The copy is complete before the swap, so a failed allocation leaves this sample as it was.
    // The old buffers are released with the local copy.
    Sample copy(other);
    data_.swap(copy.data_);
    return *this;
}

Sample::~Sample() = default;

StreamType* Sample::GetStreamType() const
{
    return data_->type;
}

Poco::Timestamp Sample::GetTimeStamp() const
{
    return data_->timeStamp;
}

std::uint32_t Sample::offsetCount() const
{
    return data_->offsetCount;
}

// Entry check behind the typed accessors. offsetCount is one more than the number of entries: with
// 3 entries, entry 2 passes (3 >= 4 is false) and entry 3 throws. A sample without a type has
// offsetCount 0, so it throws before the type is dereferenced.
BaseType Sample::entryType(std::uint16_t entry) const
{
    if (std::uint32_t(entry) + 1 >= data_->offsetCount) {
        entryOutOfRange();
    }
    return data_->type->GetType(entry);
}

// A sample without a type knows no names, so the lookup throws; tryEntryId reports the same case
// through invalidEntryId.
std::uint16_t Sample::EntryId(std::string const& name) const
{
    if (data_->type == nullptr) {
        throw EntryNotFoundException(name, std::string(), std::string());
    }
    return data_->type->EntryId(name);
}

std::uint16_t Sample::tryEntryId(std::string const& name) const
{
    return data_->type == nullptr ? StreamType::invalidEntryId : data_->type->tryEntryId(name);
}

// Counts elements, not bytes: a 4-byte type spanning offsets 8 to 20 has 12 / 4 = 3. A type of
// size 0 counts as empty, which avoids a division by zero.
unsigned Sample::GetSize(std::uint16_t entry) const
{
    unsigned const size = SizeOf(entryType(entry));
    return size == 0 ? 0 : (data_->offsets[entry + 1] - data_->offsets[entry]) / size;
}

// Changes the element count of one entry by building a new buffer: kept elements are copied, added
// ones are zero, and the entries behind move. An unknown entry or a total beyond 32-bit offsets
// returns silently with nothing changed, so a caller that depends on the new size must check
// GetSize, as setBytes does.
void Sample::Resize(std::uint16_t entry, unsigned count)
{
    if (std::uint32_t(entry) + 1 >= data_->offsetCount) {
        return;
    }
    Data& d = *data_;
    std::uint64_t const size = SizeOf(d.type->GetType(entry));
    // Computed in 64 bits so that count * size cannot wrap before the limits are tested.
    std::uint64_t const newEnd = std::uint64_t(d.offsets[entry]) + count * size;
    std::uint64_t const oldEnd = d.offsets[entry + 1];
    std::uint64_t const oldTotal = d.size();
    // Two 4-byte entries at offsets 0, 4, 8, with entry 0 resized to 3 elements: newEnd is 12 and
    // newTotal is 8 - 4 + 12 = 16.
    std::uint64_t const newTotal = oldTotal - oldEnd + newEnd;
    if (newEnd > std::numeric_limits<std::uint32_t>::max() ||
        newTotal > std::numeric_limits<std::uint32_t>::max()) {
        return;
    }
    // Allocated before the offsets change, so a failed allocation leaves the sample intact.
    auto bytes = zeroBytes(static_cast<std::size_t>(newTotal));
    // Copies the entries in front, which do not move, together with the elements that this entry
    // keeps.
    std::memcpy(bytes.get(), d.bytes.get(), static_cast<std::size_t>(std::min(oldEnd, newEnd)));
    std::memcpy(bytes.get() + newEnd, d.bytes.get() + oldEnd, static_cast<std::size_t>(oldTotal - oldEnd));
    // Signed, because shrinking moves offsets down. In the example above the delta is 8, and the
    // table 0, 4, 8 becomes 0, 12, 16.
    auto const delta = static_cast<std::int64_t>(newEnd) - static_cast<std::int64_t>(oldEnd);
    for (std::uint32_t i = entry + 1u; i < d.offsetCount; ++i) {
        d.offsets[i] = static_cast<std::uint32_t>(d.offsets[i] + delta);
    }
    d.bytes.swap(bytes);
}

// Computes an address without any check; callers validate entry and index first. It is const yet
// returns a writable pointer, because the buffer sits behind data_ and write uses it too.
unsigned char* Sample::element(std::uint16_t entry, unsigned index) const
{
    return data_->bytes.get() + data_->offsets[entry] +
           std::size_t(index) * SizeOf(data_->type->GetType(entry));
}

namespace {

// Copies through memcpy because entries are packed: behind a 3-byte String entry at offset 0, an
// Int32 starts at offset 3, where a direct 4-byte access would be misaligned.
template <class Stored, class T> T load(unsigned char const* at)
{
    Stored stored;
    std::memcpy(&stored, at, sizeof stored);
    return static_cast<T>(stored);
}

// Converting before the copy makes the number of bytes written that of the stored type, so
// neighbouring elements stay untouched.
template <class Stored, class T> void store(unsigned char* at, T value)
{
    auto const stored = static_cast<Stored>(value);
    std::memcpy(at, &stored, sizeof stored);
}

} // namespace

// Elements are read and written as the entry stores them; a narrower accessor of the same family
// converts the value.
template <class T> T Sample::read(std::uint16_t entry, unsigned index, BaseType access) const
{
    BaseType const type = entryType(entry);
    // Bool takes the longer path because a deserialized buffer may hold any byte there, and
    // copying one other than 0 or 1 straight into a bool is undefined.
    if (type == access && type != BaseType::Bool) {
        // The accessor of the entry's own type, used throughout the system: no conversion.
        std::uint32_t const begin = data_->offsets[entry];
        // Compares byte positions, which saves the division in GetSize. In an entry of 12 bytes
        // with 4-byte elements, index 2 passes (8 < 12) and index 3 throws (12 >= 12). The 64-bit
        // product keeps a large index from wrapping into range.
        if (std::uint64_t(index) * sizeof(T) >= data_->offsets[entry + 1] - begin) {
            throw std::out_of_range("Index out of range.");
        }
        T value;
        std::memcpy(&value, data_->bytes.get() + begin + std::size_t(index) * sizeof(T), sizeof(T));
        return value;
    }
    if (!TypesAreCompatible(type, access)) {
        throw TypeMismatchException(type, access);
    }
    if (index >= GetSize(entry)) {
        throw std::out_of_range("Index out of range.");
    }
    unsigned char const* at = element(entry, index);
    // From here the stored type decides how many bytes are read, and load converts the value to
    // the accessor's type.
    switch (type) {
    case BaseType::Int8:
    case BaseType::String:
        // String bytes load as signed, so a stored 0xE9 comes out as -23.
        return load<signed char, T>(at);
    case BaseType::Int16:
        return load<std::int16_t, T>(at);
    case BaseType::Int32:
        return load<std::int32_t, T>(at);
    case BaseType::Int64:
        return load<std::int64_t, T>(at);
    case BaseType::UInt8:
        return load<std::uint8_t, T>(at);
    case BaseType::UInt16:
        return load<std::uint16_t, T>(at);
    case BaseType::UInt32:
        return load<std::uint32_t, T>(at);
    case BaseType::UInt64:
        return load<std::uint64_t, T>(at);
    case BaseType::Float:
        return load<float, T>(at);
    case BaseType::Double:
        return load<double, T>(at);
    case BaseType::Bool:
        return static_cast<T>(*at != 0);
    default:
        throw TypeMismatchException(type, access);
    }
}

template <class T> void Sample::write(std::uint16_t entry, unsigned index, BaseType access, T value)
{
    BaseType const type = entryType(entry);
    // Same short path as in read. Bool goes round it here too, so that the switch stores true as
    // the byte 1.
    if (type == access && type != BaseType::Bool) {
        std::uint32_t const begin = data_->offsets[entry];
        if (std::uint64_t(index) * sizeof(T) >= data_->offsets[entry + 1] - begin) {
            throw std::out_of_range("Index out of range.");
        }
        std::memcpy(data_->bytes.get() + begin + std::size_t(index) * sizeof(T), &value, sizeof(T));
        return;
    }
    if (!TypesAreCompatible(type, access)) {
        throw TypeMismatchException(type, access);
    }
    if (index >= GetSize(entry)) {
        throw std::out_of_range("Index out of range.");
    }
    unsigned char* at = element(entry, index);
    // Switches on the stored type, not the accessor's: a short accepted for an Int64 entry is
    // widened and fills all 8 bytes, leaving no stale upper ones.
    switch (type) {
    case BaseType::Int8:
    case BaseType::String:
        store<signed char>(at, value);
        break;
    case BaseType::Int16:
        store<std::int16_t>(at, value);
        break;
    case BaseType::Int32:
        store<std::int32_t>(at, value);
        break;
    case BaseType::Int64:
        store<std::int64_t>(at, value);
        break;
    case BaseType::UInt8:
        store<std::uint8_t>(at, value);
        break;
    case BaseType::UInt16:
        store<std::uint16_t>(at, value);
        break;
    case BaseType::UInt32:
        store<std::uint32_t>(at, value);
        break;
    case BaseType::UInt64:
        store<std::uint64_t>(at, value);
        break;
    case BaseType::Float:
        store<float>(at, value);
        break;
    case BaseType::Double:
        store<double>(at, value);
        break;
    case BaseType::Bool:
        *at = value ? 1 : 0;
        break;
    default:
        throw TypeMismatchException(type, access);
    }
}

// A getter's return type must have the size of the BaseType it names, because read copies
// sizeof(T) bytes when the entry has exactly that type.
signed char Sample::GetInt8(std::uint16_t e, unsigned i) const
{
    return read<signed char>(e, i, BaseType::Int8);
}
short Sample::GetInt16(std::uint16_t e, unsigned i) const
{
    return read<short>(e, i, BaseType::Int16);
}
int Sample::GetInt32(std::uint16_t e, unsigned i) const
{
    return read<int>(e, i, BaseType::Int32);
}
long long Sample::GetInt64(std::uint16_t e, unsigned i) const
{
    return read<long long>(e, i, BaseType::Int64);
}
unsigned char Sample::GetUInt8(std::uint16_t e, unsigned i) const
{
    return read<unsigned char>(e, i, BaseType::UInt8);
}
unsigned short Sample::GetUInt16(std::uint16_t e, unsigned i) const
{
    return read<unsigned short>(e, i, BaseType::UInt16);
}
unsigned Sample::GetUInt32(std::uint16_t e, unsigned i) const
{
    return read<unsigned>(e, i, BaseType::UInt32);
}
unsigned long long Sample::GetUInt64(std::uint16_t e, unsigned i) const
{
    return read<unsigned long long>(e, i, BaseType::UInt64);
}
float Sample::GetFloat(std::uint16_t e, unsigned i) const
{
    return read<float>(e, i, BaseType::Float);
}
double Sample::GetDouble(std::uint16_t e, unsigned i) const
{
    return read<double>(e, i, BaseType::Double);
}
bool Sample::GetBool(std::uint16_t e, unsigned i) const
{
    return read<bool>(e, i, BaseType::Bool);
}

// The argument's C++ type selects the overload: 5 is written as Int32 and 5.0 as Double, and write
// then throws if that does not fit the entry's type.
void Sample::Set(std::uint16_t e, unsigned i, signed char v)
{
    write(e, i, BaseType::Int8, v);
}
void Sample::Set(std::uint16_t e, unsigned i, short v)
{
    write(e, i, BaseType::Int16, v);
}
void Sample::Set(std::uint16_t e, unsigned i, int v)
{
    write(e, i, BaseType::Int32, v);
}
void Sample::Set(std::uint16_t e, unsigned i, long long v)
{
    write(e, i, BaseType::Int64, v);
}
void Sample::Set(std::uint16_t e, unsigned i, unsigned char v)
{
    write(e, i, BaseType::UInt8, v);
}
void Sample::Set(std::uint16_t e, unsigned i, unsigned short v)
{
    write(e, i, BaseType::UInt16, v);
}
void Sample::Set(std::uint16_t e, unsigned i, unsigned v)
{
    write(e, i, BaseType::UInt32, v);
}
void Sample::Set(std::uint16_t e, unsigned i, unsigned long long v)
{
    write(e, i, BaseType::UInt64, v);
}
void Sample::Set(std::uint16_t e, unsigned i, float v)
{
    write(e, i, BaseType::Float, v);
}
void Sample::Set(std::uint16_t e, unsigned i, double v)
{
    write(e, i, BaseType::Double, v);
}
void Sample::Set(std::uint16_t e, unsigned i, bool v)
{
    write(e, i, BaseType::Bool, v);
}

// Without this overload a string literal would end up in the bool setter, since the built-in
// pointer-to-bool conversion beats the one to std::string. The text must not be null.
void Sample::Set(std::uint16_t entry, unsigned index, char const* text)
{
    Set(entry, index, std::string(text));
}

// Sets a single element from text. Entry and index are checked first because SetFromString
// receives a bare address. The overloads without an index replace the whole entry instead.
void Sample::Set(std::uint16_t entry, unsigned index, std::string const& text)
{
    BaseType const type = entryType(entry);
    if (index >= GetSize(entry)) {
        throw std::out_of_range("Index out of range.");
    }
    SetFromString(type, text, element(entry, index));
}

std::string Sample::GetString(std::uint16_t entry) const
{
    BaseType const type = entryType(entry);
    if (!TypesAreCompatible(type, BaseType::Int8)) {
        throw TypeMismatchException(type, BaseType::Int8);
    }
    char const* begin = reinterpret_cast<char const*>(data_->bytes.get()) + data_->offsets[entry];
    // The length is passed explicitly, so zero bytes inside the text are kept.
    return std::string(begin, GetSize(entry));
}

// Common path of the setters that replace a whole entry: check the type, copy the source, resize,
// then fill. No terminator is stored; the offsets alone carry the length.
void Sample::setBytes(std::uint16_t entry, char const* begin, std::size_t length)
{
    BaseType const type = entryType(entry);
    if (!TypesAreCompatible(type, BaseType::String)) {
        throw TypeMismatchException(type, BaseType::String);
    }
    // Must precede the cast to unsigned below, which would turn a length of 2^32 + 5 into 5.
    if (length > std::numeric_limits<unsigned>::max()) {
        throw std::length_error("Text too long for a sample entry.");
    }
    // The source may lie inside this sample's own buffer, which Resize replaces.
    std::string const copy(begin, length);
    Resize(entry, static_cast<unsigned>(length));
    // Resize gives up silently when the total passes the 32-bit limit; without this test the copy
    // below would run past the entry.
    if (GetSize(entry) != length) {
        throw std::length_error("Text too long for a sample entry.");
    }
    if (length != 0) {
        std::memcpy(data_->bytes.get() + data_->offsets[entry], copy.data(), length);
    }
}

void Sample::Set(std::uint16_t entry, std::string const& text)
{
    setBytes(entry, text.data(), text.size());
}

// The range is half open. A null first pointer counts as length 0 and empties the entry, matching
// what getTempString returns for an empty one.
void Sample::Set(std::uint16_t entry, std::pair<char*, char*> const& range)
{
    setBytes(entry, range.first,
             range.first == nullptr ? 0 : static_cast<std::size_t>(range.second - range.first));
}

// Gives direct access to the entry's bytes without a copy. The pointers lead into the sample's
// buffer, so a resize, a Deserialize, a whole-entry Set or an assignment can leave them dangling.
std::pair<char*, char*> Sample::getTempString(std::uint16_t entry)
{
    BaseType const type = entryType(entry);
    if (!TypesAreCompatible(type, BaseType::Int8)) {
        throw TypeMismatchException(type, BaseType::Int8);
    }
    // The entry's type is known here: its count is read without looking the type up again, and the
    // text types, one byte an element, need no division.
    unsigned const bytes = data_->offsets[entry + 1] - data_->offsets[entry];
    unsigned const width = type == BaseType::String || type == BaseType::Int8 ? 1 : SizeOf(type);
    unsigned const size = width == 1 ? bytes : bytes / width;
    if (size == 0) {
        return {nullptr, nullptr};
    }
    char* begin = reinterpret_cast<char*>(data_->bytes.get()) + data_->offsets[entry];
    return {begin, begin + size};
}

// Equality covers time stamp, type, layout and bytes. Values are compared bytewise, so 0.0 and
// -0.0 differ while two NaNs with the same bits are equal.
bool Sample::operator==(Sample const& other) const
{
    if (this == &other) {
        return true;
    }
    Data const& a = *data_;
    Data const& b = *other.data_;
    if (a.timeStamp != b.timeStamp || a.offsetCount != b.offsetCount) {
        return false;
    }
    // Samples that share a type object skip the deep comparison; a null type matches only another
    // null.
    if (a.type != b.type && (a.type == nullptr || b.type == nullptr || !(*a.type == *b.type))) {
        return false;
    }
    // The tables are compared first: once they are equal the sizes are too, so the byte comparison
    // cannot run past the other buffer.
    return std::equal(a.offsets.get(), a.offsets.get() + a.offsetCount, b.offsets.get()) &&
           std::equal(a.bytes.get(), a.bytes.get() + a.size(), b.bytes.get());
}

bool Sample::operator!=(Sample const& other) const
{
    return !(*this == other);
}

// Three entries holding 20 bytes in all take 4 * 4 + 20 = 36. Both Serialize overloads produce
// this many bytes.
std::size_t Sample::GetSerializedSizeInBytes() const
{
    return std::size_t(4) * data_->offsetCount + data_->size();
}

void Sample::Serialize(std::ostream& out) const
{
    out.write(reinterpret_cast<char const*>(data_->offsets.get()),
              static_cast<std::streamsize>(std::size_t(4) * data_->offsetCount));
    auto const* bytes = reinterpret_cast<char const*>(data_->bytes.get());
    std::size_t const size = data_->size();
    // Planned after the table has gone out, because only then does the put position show where the
    // sample bytes will start.
    copyByPlan(copyPlan(PutArea::next(out.rdbuf(), size), bytes, size), size,
               [&](std::size_t at, std::size_t length) {
                   out.write(bytes + at, static_cast<std::streamsize>(length));
               });
}

// Appends the form to what `out` already holds, so several samples can share one vector.
void Sample::Serialize(std::vector<unsigned char>& out) const
{
    auto const* table = reinterpret_cast<unsigned char const*>(data_->offsets.get());
    unsigned char const* const bytes = data_->bytes.get();
    std::size_t const tableSize = std::size_t(4) * data_->offsetCount;
    std::size_t const size = data_->size();
    std::size_t const needed = out.size() + tableSize + size;
    if (out.capacity() < needed) {
        out.reserve(std::max(needed, 2 * out.capacity())); // appending samples one by one stays linear
    }
    out.insert(out.end(), table, table + tableSize);
    // The capacity is reserved, so the bytes land right behind the table.
    copyByPlan(copyPlan(out.data() + out.size(), bytes, size), size, [&](std::size_t at, std::size_t length) {
        out.insert(out.end(), bytes + at, bytes + at + length);
    });
}

// Replaces the content from a stream. Table and bytes go into local buffers and are swapped in at
// the end, so a short or inconsistent form leaves the sample unchanged and the stream in a failed
// state.
void Sample::Deserialize(std::istream& in)
{
    // The form does not carry its number of offsets; it comes from this sample.
    std::uint32_t const count = data_->offsetCount;
    if (count == 0) {
        return;
    }
    std::unique_ptr<std::uint32_t[]> table(new std::uint32_t[count]);
    if (!in.read(reinterpret_cast<char*>(table.get()),
                 static_cast<std::streamsize>(std::size_t(4) * count))) {
        return;
    }
    if (!validTable(table.get(), count, *data_->type)) {
        // The read itself succeeded, so the flag has to be set by hand for the caller to notice
        // the refusal.
        in.setstate(std::ios_base::failbit);
        return;
    }
    // The announced size is only a claim: unless the stream already holds that many bytes, read
    // in chunks so that memory follows the bytes that really arrive, never the number a sender wrote.
    std::size_t const size = table[count - 1];
    std::unique_ptr<unsigned char[]> bytes;
    std::streambuf* const source = in.rdbuf();
    std::streamsize const available = source != nullptr ? source->in_avail() : 0;
    // in_avail can return 0 or -1 when the source promises nothing; such a stream takes the
    // chunked branch. The sign is tested before the cast, which would turn -1 into a huge number.
    if (available > 0 && static_cast<std::size_t>(available) >= size) {
        bytes = rawBytes(size);
        char* const into = reinterpret_cast<char*>(bytes.get());
        char const* const from = GetArea::next(source, size);
        bool read = true;
        // in_avail may report bytes that are not in the get area yet. The source address is then
        // unknown, and the null destination turns the plan into one plain read.
        copyByPlan(copyPlan(from != nullptr ? into : nullptr, from, size), size,
                   [&](std::size_t at, std::size_t length) {
                       // copyByPlan cannot be stopped midway, so once a part fails the flag stays
                       // false and the remaining parts are skipped.
                       read = read && in.read(into + at, static_cast<std::streamsize>(length));
                   });
        if (!read) {
            return;
        }
    } else {
        std::vector<unsigned char> received;
        received.reserve(std::min(size, readChunk));
        while (received.size() < size) {
            // A size of 150000 arrives in parts of 65536, 65536 and 18928 bytes.
            std::size_t const part = std::min(readChunk, size - received.size());
            std::size_t const at = received.size();
            received.resize(at + part);
            if (!in.read(reinterpret_cast<char*>(received.data() + at), static_cast<std::streamsize>(part))) {
                return;
            }
        }
        // A vector cannot hand over its storage, so the bytes move to an array that the sample can
        // own.
        bytes = rawBytes(size);
        std::copy(received.begin(), received.end(), bytes.get());
    }
    // Neither swap can throw, so table and buffer are replaced together.
    data_->offsets.swap(table);
    data_->bytes.swap(bytes);
}

// Reports a bad form by throwing std::invalid_argument where the stream overload sets failbit; the
// sample keeps its old content. Bytes beyond the announced size are ignored.
void Sample::Deserialize(std::vector<unsigned char> const& bytes)
{
    std::uint32_t const count = data_->offsetCount;
    if (count == 0) {
        return;
    }
    std::size_t const tableSize = std::size_t(4) * count;
    if (bytes.size() < tableSize) {
        throw std::invalid_argument("Sample form too short for its offset table.");
    }
    std::unique_ptr<std::uint32_t[]> table(new std::uint32_t[count]);
    std::memcpy(table.get(), bytes.data(), tableSize);
    if (!validTable(table.get(), count, *data_->type)) {
        throw std::invalid_argument("Sample form has an inconsistent offset table.");
    }
    std::size_t const size = table[count - 1];
    // The subtraction cannot wrap, as the vector was found to hold at least the table.
    if (bytes.size() - tableSize < size) {
        throw std::invalid_argument("Sample form shorter than its offset table announces.");
    }
    auto data = rawBytes(size);
    unsigned char const* const from = bytes.data() + tableSize;
    copyByPlan(copyPlan(data.get(), from, size), size,
               [&](std::size_t at, std::size_t length) { std::memcpy(data.get() + at, from + at, length); });
    data_->offsets.swap(table);
    data_->bytes.swap(data);
}

} // namespace streamcore
} // namespace core
} // namespace arvolt
