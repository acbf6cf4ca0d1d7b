/*
 * Pins down the byte form of tunnel frames and the input their readers refuse. The first test
 * builds frames, checks some against exact bytes and reads them back; the second feeds malformed
 * bytes to read() and readHeader(). The tests share no state, and a refusal is expected as a
 * Poco::DataFormatException.
 */
#include <Poco/WebTunnel/Frame.h>

#include <Poco/Exception.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using Poco::WebTunnel::Frame;

TEST(WebTunnelFrame, WritesAndReadsBackEveryOpcode)
{
    Frame data;
    data.opcode = Frame::DATA;
    data.channel = 0x1234;
    // Without the explicit length the payload would end at the zero byte, after one character.
    data.payload = std::string("a\0b", 3);
    std::string const bytes = data.write();
    // Opcode 2, a zero byte, then channel 0x1234 high byte first: 4 header bytes and 3 of payload
    // make 7. The literal is split because the "a" would otherwise join the hex escape before it.
    EXPECT_EQ(bytes, std::string("\x02\x00\x12\x34"
                                 "a\0b",
                                 7));
    Frame const back = Frame::read(bytes.data(), bytes.size());
    EXPECT_EQ(back.opcode, Frame::DATA);
    EXPECT_EQ(back.channel, 0x1234);
    EXPECT_EQ(back.payload, data.payload);
    Frame const header = Frame::readHeader(bytes.data(), bytes.size());
    EXPECT_EQ(header.opcode, Frame::DATA);
    EXPECT_EQ(header.channel, 0x1234);
    EXPECT_TRUE(header.payload.empty());

    Frame const open = Frame::open(7, 8022);
    Frame const openBack = Frame::read(open.write().data(), open.write().size());
    EXPECT_EQ(openBack.opcode, Frame::OPEN);
    EXPECT_EQ(openBack.channel, 7);
    EXPECT_EQ(openBack.port(), 8022);

    Frame const window = Frame::window(9, 0x01020304);
    // Four different bytes show the order: the increment follows the 4 header bytes, high byte
    // first.
    EXPECT_EQ(window.write(), std::string("\x05\x00\x00\x09\x01\x02\x03\x04", 8));
    Frame const windowBack = Frame::read(window.write().data(), window.write().size());
    EXPECT_EQ(windowBack.opcode, Frame::WINDOW);
    EXPECT_EQ(windowBack.increment(), 0x01020304u);
    EXPECT_EQ(Frame::window(9, 0xffffffff).increment(), 0xffffffffu);

    // The longest frame there may be reads whole.
    Frame longest = data;
    longest.payload.assign(Frame::MAX_PAYLOAD, 'z');
    std::string const longestBytes = longest.write();
    ASSERT_EQ(longestBytes.size(), Frame::MAX_SIZE);
    EXPECT_EQ(Frame::read(longestBytes.data(), longestBytes.size()).payload, longest.payload);

    for (Frame::Opcode op : {Frame::CLOSE, Frame::ERROR, Frame::IN_USE}) {
        Frame f;
        f.opcode = op;
        // The largest 16-bit channel number, in frames that are a header only.
        f.channel = 65535;
        std::string const b = f.write();
        EXPECT_EQ(b.size(), Frame::HEADER_SIZE);
        EXPECT_EQ(Frame::read(b.data(), b.size()).opcode, op);
        EXPECT_EQ(Frame::read(b.data(), b.size()).channel, 65535);
    }
}

TEST(WebTunnelFrame, RefusesMalformedBytes)
{
    struct Case
    {
        char const* what;
        std::string bytes;
    };
    // Literals with zero bytes need their length given. A window carries exactly 4 payload bytes,
    // so 3 and 5 are both refused.
    Case const cases[] = {
        {"empty", ""},
        {"short header", std::string("\x02\x00\x01", 3)},
        {"opcode zero", std::string("\x00\x00\x00\x01", 4)},
        {"opcode seven", std::string("\x07\x00\x00\x01", 4)},
        {"open without port", std::string("\x01\x00\x00\x01", 4)},
        {"open with three bytes", std::string("\x01\x00\x00\x01\x00\x16\x00", 7)},
        {"window without increment", std::string("\x05\x00\x00\x01", 4)},
        {"window with three bytes", std::string("\x05\x00\x00\x01\x00\x00\x01", 7)},
        {"window with five bytes", std::string("\x05\x00\x00\x01\x00\x00\x00\x01\x00", 9)},
        {"data one byte past the limit",
         std::string("\x02\x00\x00\x01", 4) + std::string(Frame::MAX_PAYLOAD + 1, 'z')},
    };
    for (Case const& c : cases) {
        EXPECT_THROW(Frame::read(c.bytes.data(), c.bytes.size()), Poco::DataFormatException) << c.what;
        // Payload lengths are checked here too, although readHeader() returns no payload.
        EXPECT_THROW(Frame::readHeader(c.bytes.data(), c.bytes.size()), Poco::DataFormatException) << c.what;
    }
    // A length of 4 is enough for a header, so the null pointer alone must cause the refusal.
    EXPECT_THROW(Frame::read(nullptr, 4), Poco::DataFormatException);
}

} // namespace
