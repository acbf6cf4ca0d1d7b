/*
 * Writes and reads the text form of a message through a pair of ring buffers. A frame is built in
 * a fixed order: writePreamble puts down the header with four zeros where the CRC belongs and
 * remembers their position, the field writers append values, and finalizeMessage overwrites the
 * zeros. Field writers share one flag that decides whether a comma is due. On the way in,
 * readPreamble searches for a header that parses and whose CRC, if present, matches, and then the
 * field readers must be called in the order in which the fields were written.
 */
#include "Sep/SEP_AsciiCoder.h"

#include "Mal/Mal_Uti/MAL_UTI_RingBuffer.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace SEP {

namespace {

constexpr char c_cQuote = '"';
// Takes the place of a quote inside a string, so that the next real quote always ends the string.
constexpr char c_cQuoteStandIn = 0x1A;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}
// The minus is accepted at each position, not just the first; sorting out the sign is left to the
// number conversion.
bool isSignedDigit(char c)
{
    return isDigit(c) || c == '-';
}
bool isDecimal(char c)
{
    return isDigit(c) || c == '.' || c == '-';
}
// Accepts both letter cases, although writeBuffer emits upper case. The result -1 marks a
// character that is no hex digit.
int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

} // namespace

bool AsciiCoderC::writeText(const char* text)
{
    return m_poWriteBuffer->write(reinterpret_cast<const unsigned char*>(text),
                                  static_cast<unsigned int>(std::strlen(text)));
}

// The first call after writePreamble writes nothing, since the flag is still false, and later
// calls write a comma. Three fields 1, 2 and 3 thus become 1,2,3 with no comma at either end.
bool AsciiCoderC::writeDelimiter()
{
    const bool ok = !m_bDelimiterDue || writeText(",");
    m_bDelimiterDue = true;
    return ok;
}

bool AsciiCoderC::writeChar(char value)
{
    return writeDelimiter() && m_poWriteBuffer->write(reinterpret_cast<const unsigned char*>(&value), 1);
}

bool AsciiCoderC::writeUint32(unsigned int value)
{
    // Room for the longest 32-bit value, 4294967295, which takes ten digits and the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(value));
    return writeDelimiter() && writeText(text);
}

bool AsciiCoderC::writeInt32(int value)
{
    // The longest text is -2147483648, eleven characters and the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%li", static_cast<long>(value));
    return writeDelimiter() && writeText(text);
}

bool AsciiCoderC::writeFloat(float value)
{
    char text[32];
    // snprintf returns the length the text needs, even when it was cut, so n reveals an overflow.
    // With 9 characters taken by the point and decimals, 22 are left for sign and whole digits:
    // 1e21 fits, 1e30 does not. The check precedes the delimiter, so a refused value leaves no
    // stray comma.
    const int n = std::snprintf(text, sizeof text, "%.8f", static_cast<double>(value));
    if (!std::isfinite(value) || n < 0 || n >= static_cast<int>(sizeof text)) {
        return m_poWriteBuffer->updateWriteValid(false);
    }
    return writeDelimiter() && writeText(text);
}

bool AsciiCoderC::writeDouble(double value)
{
    char text[33];
    // The same check as in writeFloat, with 17 characters for the point and decimals and 15 left
    // for sign and whole digits.
    const int n = std::snprintf(text, sizeof text, "%.16f", value);
    if (!std::isfinite(value) || n < 0 || n >= static_cast<int>(sizeof text)) {
        return m_poWriteBuffer->updateWriteValid(false);
    }
    return writeDelimiter() && writeText(text);
}

// The whole block is one field: a single delimiter, then two hex digits per byte with nothing
// between them. The bytes 0x0A and 0xFF become 0AFF. No count is written, so the reader has to
// know it.
bool AsciiCoderC::writeBuffer(const unsigned char* data, unsigned int count)
{
    bool ok = writeDelimiter();
    for (unsigned int i = 0; ok && i < count; ++i) {
        // The third character holds the terminator, which is not sent.
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", data[i]);
        ok = m_poWriteBuffer->write(reinterpret_cast<const unsigned char*>(pair), 2);
    }
    return ok;
}

bool AsciiCoderC::writeString(const char* text)
{
    if (text == nullptr) {
        return m_poWriteBuffer->updateWriteValid(false);
    }
    bool ok =
        writeDelimiter() && m_poWriteBuffer->write(reinterpret_cast<const unsigned char*>(&c_cQuote), 1);
    const char* run = text;
    while (ok && *run != '\0') {
        const char* quote = std::strchr(run, c_cQuote);
        const std::size_t length =
            quote == nullptr ? std::strlen(run) : static_cast<std::size_t>(quote - run);
        ok = m_poWriteBuffer->write(reinterpret_cast<const unsigned char*>(run),
                                    static_cast<unsigned int>(length));
        if (ok && quote != nullptr) {
            ok = m_poWriteBuffer->write(reinterpret_cast<const unsigned char*>(&c_cQuoteStandIn), 1);
            run = quote + 1;
        } else {
            run += length;
        }
    }
    return ok && m_poWriteBuffer->write(reinterpret_cast<const unsigned char*>(&c_cQuote), 1);
}

// Builds the header piece by piece. A command with id 12 from node 3, channel 4 to node 1, channel
// 2 gives SC12@1,2,3,4,0000: with the destination first. Without addresses it is SC12,0000:
// instead. An unknown type or just one valid address makes the result false.
bool AsciiCoderC::writePreamble(unsigned short messageId, eMsgType type, const AddressC& source,
                                const AddressC& destination)
{
    char letter = 0;
    switch (type) {
    case MSG_TYPE_COMMAND:
        letter = 'C';
        break;
    case MSG_TYPE_EVENT:
        letter = 'E';
        break;
    case MSG_TYPE_REPLY:
        letter = 'R';
        break;
    default:
        break;
    }
    bool ok = writeText("S");
    if (letter != 0) {
        char head[16];
        std::snprintf(head, sizeof head, "%c%lu", letter, static_cast<unsigned long>(messageId));
        ok = ok && writeText(head);
    } else {
        ok = false;
    }
    if (source.isValid() || destination.isValid()) {
        if (!(source.isValid() && destination.isValid())) {
            return false;
        }
        char address[24];
        std::snprintf(address, sizeof address, "@%u,%u,%u,%u", destination.getNodeId(),
                      destination.getChannelId(), source.getNodeId(), source.getChannelId());
        ok = ok && writeText(address);
    }
    ok = ok && writeText(",0000");
    // The four zeros were written last, so they start four characters before the current end. For
    // SC12,0000 the length is 9 and the position 5. This must be taken before the colon goes in.
    m_uiCrcPosition = static_cast<unsigned int>(m_poWriteBuffer->getWriteMsgLen() - 4);
    ok = ok && writeText(":");
    // The colon already separates the header from the first field.
    m_bDelimiterDue = false;
    return ok;
}

// To be called after the last field, because the checksum is taken over what has been written by
// then. It relies on the position stored by writePreamble.
bool AsciiCoderC::finalizeMessage()
{
    const unsigned short crc = m_poWriteBuffer->calcWriteCheckSum(static_cast<int>(m_uiCrcPosition), 4);
    char digits[5];
    // Low byte first: a CRC of 0x1234 is sent as 3412, which is the order readAndCheckCrc puts
    // together again.
    std::snprintf(digits, sizeof digits, "%02X%02X", crc & 0xFF, crc >> 8);
    return m_poWriteBuffer->inject(reinterpret_cast<const unsigned char*>(digits), 4, m_uiCrcPosition, false);
}

// Looks at the next character and leaves it in place; callers advance the read index themselves
// once they accept it.
bool AsciiCoderC::peek(char& c)
{
    unsigned char byte = 0;
    if (!m_poReadBuffer->read(&byte, 1, false)) {
        return false;
    }
    c = static_cast<char>(byte);
    return true;
}

// Takes at most one comma, and its absence is no error, so the first field after the colon reads
// like the others. In 1,,2 the second number fails, as a comma is still in front.
void AsciiCoderC::consumeDelimiter()
{
    char c = 0;
    if (peek(c) && c == ',') {
        m_poReadBuffer->incrementReadIndex(1);
    }
}

// The out array needs limit + 1 characters because of the terminator. Reading ends at the first
// character refused, which stays unread, or at the limit, where the rest of a longer token stays
// for the next read. A result of 0 means that nothing matched.
unsigned int AsciiCoderC::readToken(char* out, unsigned int limit, bool (*accept)(char))
{
    unsigned int n = 0;
    char c = 0;
    while (n < limit && peek(c) && accept(c)) {
        out[n++] = c;
        m_poReadBuffer->incrementReadIndex(1);
    }
    out[n] = '\0';
    return n;
}

bool AsciiCoderC::readMessageType(eMsgType& type)
{
    char c = 0;
    if (!peek(c)) {
        return false;
    }
    m_poReadBuffer->incrementReadIndex(1);
    switch (c) {
    case 'C':
        type = MSG_TYPE_COMMAND;
        return true;
    case 'E':
        type = MSG_TYPE_EVENT;
        return true;
    case 'R':
        type = MSG_TYPE_REPLY;
        return true;
    default:
        return false;
    }
}

// A missing address block counts as success and leaves both addresses as they were. They are
// assigned only after all four ids have been read.
bool AsciiCoderC::readAddress(AddressC& source, AddressC& destination)
{
    char c = 0;
    if (!peek(c) || c != '@') {
        return true;
    }
    m_poReadBuffer->incrementReadIndex(1);
    unsigned char ids[4];
    // The commas between the ids are skipped inside readUint8.
    for (unsigned char& id : ids) {
        if (!readUint8(id)) {
            return false;
        }
    }
    destination = AddressC(ids[0], ids[1]);
    source = AddressC(ids[2], ids[3]);
    return true;
}

// Without a comma after the id or address there is no CRC, and the frame is accepted as it is. The
// offset is that of the S which opens the frame.
bool AsciiCoderC::readAndCheckCrc(unsigned int fromOffset)
{
    char c = 0;
    if (!peek(c) || c != ',') {
        return true;
    }
    const unsigned short computed = m_poReadBuffer->calcReadCheckSum(-1, 4, fromOffset);
    unsigned char stored[2];
    // Also takes the comma in front, then turns four hex digits into two bytes, low byte first.
    if (!readBuffer(stored, 2)) {
        return false;
    }
    return (stored[0] | (stored[1] << 8)) == computed;
}

// Tries each S in turn until one starts a complete header. In xSQSC5: the S at offset 1 fails on
// the Q, the search resumes at offset 2, and the S at offset 3 succeeds. A failed attempt may
// already have changed type and messageId, so they mean something only when the result is true.
bool AsciiCoderC::readPreamble(eMsgType& type, unsigned short& messageId, AddressC& source,
                               AddressC& destination)
{
    MAL::UTI::RingBufferC& in = *m_poReadBuffer;
    unsigned int scan = 0;
    for (;;) {
        in.restartReading(scan);
        unsigned char byte = 0;
        bool found = false;
        while (in.read(&byte, 1, true)) {
            // Counted before the test, so scan points behind the S. The next attempt therefore
            // cannot find the same S again, and scan - 1 is the frame start for the CRC.
            ++scan;
            if (byte == 'S') {
                found = true;
                break;
            }
        }
        if (!found) {
            return false;
        }
        // Work on copies, so that a candidate rejected later cannot leave its addresses with the
        // caller.
        AddressC readSource = source;
        AddressC readDestination = destination;
        char colon = 0;
        if (readMessageType(type) && readUint16(messageId) && readAddress(readSource, readDestination) &&
            readAndCheckCrc(scan - 1) && readChar(colon) && colon == ':') {
            source = readSource;
            destination = readDestination;
            m_bDelimiterDue = false;
            return true;
        }
    }
}

bool AsciiCoderC::readChar(char& value)
{
    consumeDelimiter();
    if (!peek(value)) {
        return false;
    }
    return m_poReadBuffer->incrementReadIndex(1);
}

bool AsciiCoderC::readUint32(unsigned int& value)
{
    consumeDelimiter();
    char text[17];
    if (readToken(text, 16, isDigit) == 0) {
        return false;
    }
    const unsigned long long v = std::strtoull(text, nullptr, 10);
    // Sixteen digits fit easily into 64 bits, so the conversion cannot overflow, and larger values
    // are clamped: 5000000000 becomes 4294967295.
    value = v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<unsigned int>(v);
    return true;
}

bool AsciiCoderC::readUint8(unsigned char& value)
{
    unsigned int v = 0;
    if (!readUint32(v)) {
        return false;
    }
    value = static_cast<unsigned char>(v);
    return true;
}

bool AsciiCoderC::readUint16(unsigned short& value)
{
    unsigned int v = 0;
    if (!readUint32(v)) {
        return false;
    }
    // Keeps the low 16 bits, so 65537 reads as 1.
    value = static_cast<unsigned short>(v);
    return true;
}

bool AsciiCoderC::readBool(bool& value)
{
    unsigned int v = 0;
    if (!readUint32(v)) {
        return false;
    }
    value = v != 0;
    return true;
}

bool AsciiCoderC::readInt32(int& value)
{
    consumeDelimiter();
    char text[17];
    if (readToken(text, 16, isSignedDigit) == 0) {
        return false;
    }
    // Wraps where readUint32 clamps: 4294967295 comes out as -1.
    value = static_cast<int>(static_cast<unsigned int>(std::strtoll(text, nullptr, 10)));
    return true;
}

bool AsciiCoderC::readInt8(signed char& value)
{
    int v = 0;
    if (!readInt32(v)) {
        return false;
    }
    value = static_cast<signed char>(v);
    return true;
}

bool AsciiCoderC::readInt16(short& value)
{
    int v = 0;
    if (!readInt32(v)) {
        return false;
    }
    value = static_cast<short>(v);
    return true;
}

bool AsciiCoderC::readFloat(float& value)
{
    double v = 0;
    if (!readDouble(v)) {
        return false;
    }
    value = static_cast<float>(v);
    return true;
}

// Accepts plain decimals without an exponent, as the writers produce them. The limit of 33 covers
// the longest text of writeDouble, which has 32 characters.
bool AsciiCoderC::readDouble(double& value)
{
    consumeDelimiter();
    char text[34];
    if (readToken(text, 33, isDecimal) == 0) {
        return false;
    }
    value = std::strtod(text, nullptr);
    return true;
}

bool AsciiCoderC::readBuffer(unsigned char* dest, unsigned int count)
{
    consumeDelimiter();
    // Two characters are needed per byte; the product is formed in 64 bits so that a large count
    // cannot wrap to a small one.
    if (dest == nullptr || m_poReadBuffer->getRemainingDataSize() < 2ull * count) {
        return false;
    }
    for (unsigned int i = 0; i < count; ++i) {
        unsigned char pair[2];
        // The pair is only looked at here and consumed once both digits are known to be hex, so a
        // bad pair stays unread. Bytes decoded before it remain in dest.
        if (!m_poReadBuffer->read(pair, 2, false)) {
            return false;
        }
        const int high = hexValue(static_cast<char>(pair[0]));
        const int low = hexValue(static_cast<char>(pair[1]));
        if (high < 0 || low < 0) {
            return false;
        }
        m_poReadBuffer->incrementReadIndex(2);
        dest[i] = static_cast<unsigned char>((high << 4) | low);
    }
    return true;
}

// The capacity includes the terminator: 4 holds up to three characters. On failure after the
// opening quote the read position returns to that quote, but the comma before it stays consumed
// and dest may hold an unterminated part.
bool AsciiCoderC::readString(char* dest, unsigned int capacity)
{
    consumeDelimiter();
    char c = 0;
    if (dest == nullptr || capacity == 0 || !peek(c) || c != c_cQuote) {
        return false;
    }
    MAL::UTI::RingBufferC& in = *m_poReadBuffer;
    const unsigned int start = in.getReadOffset();
    in.incrementReadIndex(1);
    unsigned int stored = 0;
    unsigned char byte = 0;
    while (in.read(&byte, 1, true)) {
        if (byte == static_cast<unsigned char>(c_cQuote)) {
            dest[stored] = '\0';
            return true;
        }
        // Tested after the closing quote, so a string that fills the array exactly still succeeds.
        if (stored + 1 >= capacity) {
            break;
        }
        dest[stored++] =
            byte == static_cast<unsigned char>(c_cQuoteStandIn) ? c_cQuote : static_cast<char>(byte);
    }
    in.restartReading(start);
    return false;
}

} // namespace SEP
