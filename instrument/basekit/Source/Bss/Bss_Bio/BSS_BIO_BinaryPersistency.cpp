/*
 * Implements the store over one byte buffer with a write and a read position, driven by a closed,
 * reading or writing state. Items go out through writeTyped, which makes room, checks the state
 * and lets a BIO helper advance the write position; reads come in through readTyped or their own
 * checks of the same kind. A store is written, closed and reopened for reading, and the write
 * position left behind then marks where the data ends. Reserved regions hold pointers into the
 * parent's buffer, so growth has to move those too. Using the wrong state asserts and does
 * nothing, while missing room or data throws.
 */
#include "Bss/Bss_Bio/BSS_BIO_BinaryPersistency.h"

#include "Bss/Bss_Bio/BSS_BIO_Align.h"
#include "Bss/Bss_Bio/BSS_BIO_OverflowException.h"
#include "Bss/Bss_Err/BSS_ERR_ResultCodes.h"
#include "Bss/Bss_Err/BSS_ERR_Sys.h"
#include "Bss/Bss_Uti/BSS_UTI_String.h"

#include <boost/numeric/conversion/cast.hpp>

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

namespace BSS::BIO {

namespace {

constexpr const char* c_szSource = "Source/Bss/Bss_Bio/BSS_BIO_BinaryPersistency";

[[noreturn]] void throwPrecondition()
{
    throw OverflowExceptionC(RC_PRECONDITION);
}

} // namespace

// With no buffer, open answers RC_INVALID_PARAM until setBuffer supplies one; resizeBuffer refuses
// because the store owns nothing.
BinaryPersistencyC::BinaryPersistencyC()
    : m_eState(STATE_CLOSED), m_bOwnsBuffer(false), m_uiLength(0), m_pStart(nullptr), m_pWrite(nullptr),
      m_pRead(nullptr), m_poParent(nullptr)
{
}

// The bytes start as zero. m_pWrite and m_pRead copy m_pStart, which works because the class
// declares m_pStart before them and members are initialised in declaration order.
BinaryPersistencyC::BinaryPersistencyC(unsigned int n)
    : m_eState(STATE_CLOSED), m_bOwnsBuffer(true), m_uiLength(n), m_pStart(new unsigned char[n]()),
      m_pWrite(m_pStart), m_pRead(m_pStart), m_poParent(nullptr)
{
}

BinaryPersistencyC::BinaryPersistencyC(unsigned int n, unsigned char* data)
    : m_eState(STATE_CLOSED), m_bOwnsBuffer(false), m_uiLength(n), m_pStart(data), m_pWrite(data),
      m_pRead(data), m_poParent(nullptr)
{
}

// The null read position makes typed reads on a region throw, and the parent pointer makes open
// refuse it.
BinaryPersistencyC::BinaryPersistencyC(PersistencyI* parent, unsigned int n, unsigned char* data)
    : m_eState(STATE_WRITING), m_bOwnsBuffer(false), m_uiLength(n), m_pStart(data), m_pWrite(data),
      m_pRead(nullptr), m_poParent(parent)
{
}

BinaryPersistencyC::~BinaryPersistencyC()
{
    m_oChildren.clear();
    // Regions never own their bytes, so each buffer is freed once, by the store that allocated it.
    if (m_bOwnsBuffer) {
        delete[] m_pStart;
    }
}

// Replaces the buffer by a zeroed one and drops the old contents. Only a closed store that owns
// its buffer qualifies.
int BinaryPersistencyC::resizeBuffer(unsigned int n)
{
    if (m_eState != STATE_CLOSED || !m_bOwnsBuffer) {
        SYS_Assert("false", 0, 0, c_szSource, 238);
        return RC_FAILED;
    }
    delete[] m_pStart;
    m_pStart = new unsigned char[n]();
    m_uiLength = n;
    m_pWrite = m_pRead = m_pStart;
    return RC_OK;
}

// The counterpart of resizeBuffer for stores that do not own their bytes. An owning store is
// refused, since its allocation would be lost. The caller keeps ownership of data and must keep it
// alive while the store uses it.
int BinaryPersistencyC::setBuffer(unsigned int n, unsigned char* data)
{
    if (m_eState != STATE_CLOSED || m_bOwnsBuffer) {
        return RC_FAILED;
    }
    m_uiLength = n;
    m_pStart = m_pWrite = m_pRead = data;
    return RC_OK;
}

// Declares the first n bytes as filled, whatever the state, by moving the write position; later
// reads stop there. For example, 20 bytes received into a 100-byte buffer are announced with 20.
int BinaryPersistencyC::setUsedSize(unsigned int n)
{
    if (m_pStart == nullptr || n > m_uiLength) {
        return RC_FAILED;
    }
    m_pWrite = m_pStart + n;
    return RC_OK;
}

// Keeps each position's offset while changing its base: a region at old base + 12 ends up at new
// base + 12. Null positions, such as a region's read position, stay null.
void BinaryPersistencyC::relocateBuffer(unsigned char* oldBase, unsigned char* newBase)
{
    const auto move = [oldBase, newBase](unsigned char*& p) {
        if (p != nullptr) {
            p = newBase + (p - oldBase);
        }
    };
    move(m_pStart);
    move(m_pWrite);
    move(m_pRead);
}

unsigned int BinaryPersistencyC::getUsedSize() const
{
    return static_cast<unsigned int>(m_pWrite - m_pStart);
}

unsigned int BinaryPersistencyC::getRemainingUsedSize() const
{
    return static_cast<unsigned int>(m_pWrite - m_pRead);
}

unsigned short BinaryPersistencyC::getRemainingToRead() const
{
    // Counts up to the full buffer length, not the written part. The checked cast throws when the
    // count does not fit 16 bits, so a remainder of 70000 bytes is an exception and not a
    // truncated number.
    return boost::numeric_cast<unsigned short>(static_cast<long long>(m_pStart + m_uiLength - m_pRead));
}

bool BinaryPersistencyC::hasMoreToRead() const
{
    return m_eState == STATE_READING && m_pRead != nullptr &&
           static_cast<unsigned int>(m_pRead - m_pStart) < m_uiLength;
}

const unsigned char* BinaryPersistencyC::getCurrentBuffer() const
{
    return m_eState == STATE_READING ? m_pRead : nullptr;
}

int BinaryPersistencyC::open(ModeT mode)
{
    if (m_eState != STATE_CLOSED || m_poParent != nullptr) {
        return RC_FAILED;
    }
    if (m_pStart == nullptr) {
        return RC_INVALID_PARAM;
    }
    // Only the read position is rewound; the write position stays, because readableEnd takes the
    // end of the data from it.
    if (mode == MODE_READ) {
        m_pRead = m_pStart;
        m_eState = STATE_READING;
        return RC_OK;
    }
    // Writing starts over at the first byte. The old bytes are not cleared, only overwritten as
    // new items arrive.
    if (mode == MODE_WRITE) {
        m_pWrite = m_pStart;
        m_eState = STATE_WRITING;
        return RC_OK;
    }
    return RC_INVALID_PARAM;
}

int BinaryPersistencyC::close()
{
    m_eState = STATE_CLOSED;
    // Regions are closed too, so a later write through a pointer from reserveSpace asserts instead
    // of changing the finished data. They stay in the list until the store is destroyed.
    for (const auto& child : m_oChildren) {
        child->close();
    }
    return RC_OK;
}

void BinaryPersistencyC::checkRoom(unsigned int n)
{
    if (m_pWrite == nullptr) {
        throwPrecondition();
    }
    // The sum is taken in 64 bits, so a large n cannot wrap round and seem to fit.
    if (static_cast<unsigned long long>(getUsedSize()) + n <= m_uiLength) {
        return;
    }
    // A region cannot grow: the bytes behind it belong to the parent and may already hold later
    // items.
    if (m_poParent != nullptr) {
        SYS_Assert("m_poParent == __null", 0, 0, c_szSource, 1187);
        throwPrecondition();
    }
    if (!m_bOwnsBuffer) {
        throwPrecondition();
    }
    // Grows by half the length or by 2n, whichever is more. A 100-byte buffer short of 4 bytes
    // becomes 150; a full 4-byte buffer asked for 10 becomes 24. The 2n term guarantees that one
    // step is enough, even from length 0.
    const unsigned long long grown = m_uiLength + std::max<unsigned long long>(m_uiLength / 2, 2ull * n);
    // The length is kept in 32 bits, so a larger buffer could not be described.
    if (grown > 0xFFFFFFFFull) {
        throwPrecondition();
    }
    unsigned char* oldBase = m_pStart;
    unsigned char* newBase = new unsigned char[grown]();
    std::memcpy(newBase, oldBase, m_uiLength);
    m_uiLength = static_cast<unsigned int>(grown);
    // Positions are moved before the old block is deleted, because their offsets are computed from
    // pointers into it. The regions' positions must follow, or their next write would go to freed
    // memory.
    relocateBuffer(oldBase, newBase);
    for (const auto& child : m_oChildren) {
        child->relocateBuffer(oldBase, newBase);
    }
    delete[] oldBase;
}

const unsigned char* BinaryPersistencyC::readableEnd() const
{
    // A write position at the start means nothing was written here, as with a buffer handed over
    // for reading, so the whole length counts as data. After 10 bytes written, reads end at byte
    // 10.
    return m_pWrite == m_pStart ? m_pStart + m_uiLength : m_pWrite;
}

void BinaryPersistencyC::checkAvailable(unsigned int n) const
{
    if (m_pRead == nullptr) {
        throwPrecondition();
    }
    const unsigned char* end = readableEnd();
    // The order test comes first: a read position past the end would give a negative difference,
    // which turns into a huge unsigned number and would pass.
    if (m_pRead > end || static_cast<unsigned long long>(end - m_pRead) < n) {
        throwPrecondition();
    }
}

// The line number only labels the assertion. Callers must stop on false, since no exception is
// thrown here.
bool BinaryPersistencyC::writable(int line)
{
    if (m_eState != STATE_WRITING) {
        SYS_Assert("!\"Write not allowed!\"", 0, 0, c_szSource, line);
        return false;
    }
    return true;
}

bool BinaryPersistencyC::readable(int line)
{
    if (m_eState != STATE_READING) {
        SYS_Assert("!\"Read not allowed!\"", 0, 0, c_szSource, line);
        return false;
    }
    return true;
}

PersistencyI* BinaryPersistencyC::reserveSpace(unsigned int n)
{
    // Room is made before m_pWrite is handed to the region, because growth may replace the buffer.
    checkRoom(n);
    if (!writable(345)) {
        return nullptr;
    }
    // The region covers the next n bytes and is at once open for writing; the parent then steps
    // over them, so later items follow the gap. This suits a length field whose value is known
    // only afterwards. The parent owns the region, and the returned pointer must not be deleted.
    m_oChildren.push_back(std::make_unique<BinaryPersistencyC>(this, n, m_pWrite));
    m_pWrite += n;
    return m_oChildren.back().get();
}

// The write position itself is passed by reference, so the callable must advance it by exactly n,
// the amount checked for. Room is checked before the state, so a lack of room throws even in a
// store not open for writing.
template <typename WriteT> void BinaryPersistencyC::writeTyped(unsigned int n, int line, WriteT write)
{
    checkRoom(n);
    if (writable(line)) {
        write(m_pWrite);
    }
}

// Decodes through a copy of the read position and moves the real one only after success, so a
// failed read can be repeated from the same place. In the wrong state it answers a zero value.
template <typename T, typename ReadT> T BinaryPersistencyC::readTyped(unsigned int n, int line, ReadT read)
{
    checkAvailable(n);
    if (!readable(line)) {
        return T();
    }
    try {
        const unsigned char* cursor = m_pRead;
        const T value = read(cursor);
        m_pRead += n;
        return value;
    } catch (const OverflowExceptionC&) {
        // Passed on unchanged, so its own result code survives; other standard exceptions are
        // turned into RC_BUFFER_ERROR below.
        throw;
    } catch (const std::exception&) {
        throw OverflowExceptionC(RC_BUFFER_ERROR);
    }
}

// clang-format off
void BinaryPersistencyC::outUint8_t(unsigned char v, const char*) { writeTyped(1, __LINE__, [v](unsigned char*& c) { BIO::outUint8_t(c, v); }); }
void BinaryPersistencyC::outUint16_t(unsigned short v, const char*) { writeTyped(2, __LINE__, [v](unsigned char*& c) { BIO::outUint16_t(c, v); }); }
// The count given to writeTyped must match the width its helper writes, here three bytes for a
// value held in an int.
void BinaryPersistencyC::outUint24_t(unsigned int v, const char*) { writeTyped(3, __LINE__, [v](unsigned char*& c) { BIO::outUint24_t(c, v); }); }
void BinaryPersistencyC::outUint32_t(unsigned int v, const char*) { writeTyped(4, __LINE__, [v](unsigned char*& c) { BIO::outUint32_t(c, v); }); }
void BinaryPersistencyC::outUint64_t(unsigned long long v, const char*) { writeTyped(8, __LINE__, [v](unsigned char*& c) { BIO::outUint64_t(c, v); }); }
void BinaryPersistencyC::outInt8_t(signed char v, const char*) { writeTyped(1, __LINE__, [v](unsigned char*& c) { BIO::outInt8_t(c, v); }); }
void BinaryPersistencyC::outInt16_t(short v, const char*) { writeTyped(2, __LINE__, [v](unsigned char*& c) { BIO::outInt16_t(c, v); }); }
void BinaryPersistencyC::outInt24_t(int v, const char*) { writeTyped(3, __LINE__, [v](unsigned char*& c) { BIO::outInt24_t(c, v); }); }
void BinaryPersistencyC::outInt32_t(int v, const char*) { writeTyped(4, __LINE__, [v](unsigned char*& c) { BIO::outInt32_t(c, v); }); }
void BinaryPersistencyC::outInt64_t(long long v, const char*) { writeTyped(8, __LINE__, [v](unsigned char*& c) { BIO::outInt64_t(c, v); }); }
void BinaryPersistencyC::outFloat(float v, const char*) { writeTyped(4, __LINE__, [v](unsigned char*& c) { BIO::outFloat(c, v); }); }
void BinaryPersistencyC::outDouble(double v, const char*) { writeTyped(8, __LINE__, [v](unsigned char*& c) { BIO::outDouble(c, v); }); }
void BinaryPersistencyC::outBool(bool v, const char*) { writeTyped(1, __LINE__, [v](unsigned char*& c) { BIO::outUint8_t(c, v ? 1 : 0); }); }

unsigned char BinaryPersistencyC::inUint8_t() { return readTyped<unsigned char>(1, __LINE__, [](const unsigned char*& c) { return *c++; }); }
unsigned short BinaryPersistencyC::inUint16_t() { return readTyped<unsigned short>(2, __LINE__, [](const unsigned char*& c) { return BIO::inUint16_t(c); }); }
unsigned int BinaryPersistencyC::inUint24_t() { return readTyped<unsigned int>(3, __LINE__, [](const unsigned char*& c) { return BIO::inUint24_t(c); }); }
unsigned int BinaryPersistencyC::inUint32_t() { return readTyped<unsigned int>(4, __LINE__, [](const unsigned char*& c) { return BIO::inUint32_t(c); }); }
unsigned long long BinaryPersistencyC::inUint64_t() { return readTyped<unsigned long long>(8, __LINE__, [](const unsigned char*& c) { return BIO::inUint64_t(c); }); }
signed char BinaryPersistencyC::inInt8_t() { return readTyped<signed char>(1, __LINE__, [](const unsigned char*& c) { return static_cast<signed char>(*c++); }); }
short BinaryPersistencyC::inInt16_t() { return readTyped<short>(2, __LINE__, [](const unsigned char*& c) { return BIO::inInt16_t(c); }); }
int BinaryPersistencyC::inInt24_t() { return readTyped<int>(3, __LINE__, [](const unsigned char*& c) { return BIO::inInt24_t(c); }); }
int BinaryPersistencyC::inInt32_t() { return readTyped<int>(4, __LINE__, [](const unsigned char*& c) { return BIO::inInt32_t(c); }); }
long long BinaryPersistencyC::inInt64_t() { return readTyped<long long>(8, __LINE__, [](const unsigned char*& c) { return BIO::inInt64_t(c); }); }
float BinaryPersistencyC::inFloat() { return readTyped<float>(4, __LINE__, [](const unsigned char*& c) { return BIO::inFloat(c); }); }
double BinaryPersistencyC::inDouble() { return readTyped<double>(8, __LINE__, [](const unsigned char*& c) { return BIO::inDouble(c); }); }
// Any nonzero byte reads as true, although outBool writes only 1 or 0.
bool BinaryPersistencyC::inBool() { return readTyped<bool>(1, __LINE__, [](const unsigned char*& c) { return *c++ != 0; }); }
// clang-format on

void BinaryPersistencyC::outString(const char* text, unsigned int n, const char*)
{
    outNumByte(n, text);
}

// n counts bytes, not characters, and the characters are copied in their memory form without a
// terminator. The StringC overload writes 16-bit units instead, so the two forms are not
// interchangeable when reading back.
void BinaryPersistencyC::outStringW(const wchar_t* text, unsigned int n, const char*)
{
    outNumByte(n, text);
}

void BinaryPersistencyC::outNumByte(unsigned int n, const void* data, const char*)
{
    writeTyped(n, __LINE__, [n, data](unsigned char*& c) {
        // Lets an empty item come with a null pointer, which memcpy does not allow even for a
        // length of zero.
        if (n != 0) {
            std::memcpy(c, data, n);
        }
        c += n;
    });
}

void BinaryPersistencyC::outStringW(const ::StringC& text, const char*)
{
    const unsigned int length = static_cast<unsigned int>(text.GetLength());
    const wchar_t* chars = text;
    // Two bytes for each character and two for the closing zero: three characters take 8 bytes.
    // Where wchar_t is wider than 16 bits, only the low 16 bits of each character are stored.
    writeTyped((length + 1) * 2, __LINE__, [length, chars](unsigned char*& c) {
        for (unsigned int i = 0; i < length; ++i) {
            BIO::outUint16_t(c, static_cast<unsigned short>(chars[i]));
        }
        BIO::outUint16_t(c, 0);
    });
}

unsigned int BinaryPersistencyC::inString(char* dst, unsigned int n)
{
    inNumByte(n, dst);
    // inNumByte returns nothing, so the state tells whether bytes were copied. No terminator is
    // added to dst.
    return m_eState == STATE_READING ? n : 0;
}

unsigned int BinaryPersistencyC::inStringW(wchar_t* dst, unsigned int n)
{
    inNumByte(n, dst);
    return m_eState == STATE_READING ? n : 0;
}

void BinaryPersistencyC::inNumByte(unsigned int n, void* dst)
{
    checkAvailable(n);
    if (!readable(__LINE__)) {
        return;
    }
    if (n != 0) {
        std::memcpy(dst, m_pRead, n);
    }
    m_pRead += n;
}

std::string BinaryPersistencyC::inString()
{
    if (m_pStart == nullptr || m_pRead == nullptr) {
        throwPrecondition();
    }
    const unsigned char* end = readableEnd();
    if (m_pRead > end) {
        throwPrecondition();
    }
    if (!readable(__LINE__)) {
        return std::string();
    }
    // The text ends at the first zero byte, which is consumed but not returned, or at the end of
    // the data if there is none. From the bytes 'a', 'b', 0, 'c' it answers "ab" and leaves the
    // position at 'c'.
    const unsigned char* zero = std::find(static_cast<const unsigned char*>(m_pRead), end, 0);
    std::string text(reinterpret_cast<const char*>(m_pRead), static_cast<std::size_t>(zero - m_pRead));
    m_pRead = const_cast<unsigned char*>(zero != end ? zero + 1 : end);
    return text;
}

unsigned int BinaryPersistencyC::inStringW(::StringC& text)
{
    if (m_pRead == nullptr) {
        throwPrecondition();
    }
    if (!readable(1107)) {
        return 0;
    }
    const unsigned char* end = readableEnd();
    std::wstring units;
    const unsigned char* cursor = m_pRead;
    for (;;) {
        // Unlike the byte string, this text must have its zero unit: running out of data throws.
        // The read position has not moved by then, because only the local cursor advances.
        if (cursor > end || end - cursor < 2) {
            throwPrecondition();
        }
        const unsigned short unit = BIO::inUint16_t(cursor);
        if (unit == 0) {
            break;
        }
        units += static_cast<wchar_t>(unit);
    }
    text = ::StringC(units.c_str());
    // Includes the terminator, so two characters answer 6.
    const unsigned int consumed = static_cast<unsigned int>(cursor - m_pRead);
    m_pRead += consumed;
    return consumed;
}

bool BinaryPersistencyC::shiftBits(signed char n)
{
    // At least one byte must have been read, as m_pRead[-1] supplies the first carried bits.
    if (m_pStart == nullptr || m_eState != STATE_READING || m_pRead == nullptr || m_pRead <= m_pStart ||
        n < 1 || n > 7) {
        SYS_Assert("false", 0, 0, c_szSource, 1284);
        return false;
    }
    std::vector<unsigned char> shifted;
    unsigned char previous = m_pRead[-1];
    while (hasMoreToRead()) {
        const unsigned char current = *m_pRead++;
        // The top n bits of the previous byte become the low bits of the new one. With n = 3, last
        // read byte 0xB3 and unread byte 0x4F, this gives 0x05 | 0x78 = 0x7D, and the final byte
        // is 0x4F >> 5 = 0x02. The result is one byte longer than the unread part.
        shifted.push_back(static_cast<unsigned char>((previous >> (8 - n)) | (current << n)));
        previous = current;
    }
    // The last byte has no successor: its high bits alone make the final byte.
    shifted.push_back(static_cast<unsigned char>(previous >> (8 - n)));

    unsigned char* buffer = new unsigned char[shifted.size()];
    std::memcpy(buffer, shifted.data(), shifted.size());
    // A caller's buffer is left alone. From here on the store owns its bytes, so the destructor
    // frees them and setBuffer is refused.
    if (m_bOwnsBuffer) {
        delete[] m_pStart;
    }
    m_bOwnsBuffer = true;
    m_uiLength = static_cast<unsigned int>(shifted.size());
    // All positions at the start: the whole new buffer is readable.
    m_pStart = m_pWrite = m_pRead = buffer;
    return true;
}

} // namespace BSS::BIO
