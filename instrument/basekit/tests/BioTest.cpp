/*
 * Tests the byte ports, decoder, read limits and buffers by sending short texts through them and
 * comparing what was recorded with expected lists. Consumers and writers of a test append to the
 * same log, so the order of calls is checked along with their content. Asserts are caught as text
 * by a handler that lives as long as the test needs it. The port and decoder tests are tables
 * whose cases each run with fresh objects.
 */
#include "Bss/Bss_Bio/BSS_BIO_BufferedWriter.h"
#include "Bss/Bss_Bio/BSS_BIO_Decoder.h"
#include "Bss/Bss_Bio/BSS_BIO_ForwardingReadConsumer.h"
#include "Bss/Bss_Bio/BSS_BIO_InBetweenPortBase.h"
#include "Bss/Bss_Bio/BSS_BIO_Reader.h"
#include "Bss/Bss_Bio/BSS_BIO_SimpleBuffer.h"
#include "Bss/Bss_Err/BSS_ERR_PanicHandlerRegistry.h"
#include "Bss/Bss_Err/BSS_ERR_ResultCodes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace BSS::BIO;

namespace {

using Bytes = std::vector<unsigned char>;

// Registered for exactly its own lifetime, so it must be created before the code whose asserts a
// test wants to see. Entries have the form text@file:line, which ties the expected values to the
// line numbers reported by the sources.
class AssertLog : public BSS::ERR::SysPanicHandlerI
{
public:
    AssertLog() { BSS::ERR::PanicHandlerRegistryC::GetInstance().RegisterHandler(this, true); }
    ~AssertLog() override { BSS::ERR::PanicHandlerRegistryC::GetInstance().RemoveHandler(this); }
    void HandlePanic(const char*, unsigned int, int, int, const char*, int) override {}
    bool HandleAssert(const char* text, int, int, const char* file, int line) override
    {
        seen.push_back(std::string(text) + "@" + file + ":" + std::to_string(line));
        return false;
    }
    std::vector<std::string> seen;
};

// Logs data as tag:text. Given a reader, it detaches itself inside its first callback, to show
// that the delivery under way still reaches the consumers after it.
class Recorder : public ReadConsumerC
{
public:
    Recorder(std::vector<std::string>& log, std::string tag, ReaderC* selfDetachFrom = nullptr)
        : m_log(log), m_tag(std::move(tag)), m_detachFrom(selfDetachFrom)
    {
    }
    void procReadData(const unsigned char* data, unsigned short length) override
    {
        m_log.push_back(m_tag + ":" + std::string(reinterpret_cast<const char*>(data), length));
        if (m_detachFrom != nullptr) {
            m_detachFrom->detachWhileInCallback(this);
            // Cleared so that a further callback would not detach a second time.
            m_detachFrom = nullptr;
        }
    }
    void reset() override { m_log.push_back(m_tag + ":reset"); }

private:
    std::vector<std::string>& m_log;
    std::string m_tag;
    ReaderC* m_detachFrom;
};

// Logs writes and lock changes in call order and answers each write with result, which a test can
// set to an error to follow it back to the caller.
class LockWriter : public WriterC
{
public:
    explicit LockWriter(std::vector<std::string>& log, std::string tag) : m_log(log), m_tag(std::move(tag)) {}
    int write(const unsigned char* data, unsigned short length) override
    {
        m_log.push_back(m_tag + " wrote " + std::string(reinterpret_cast<const char*>(data), length));
        return result;
    }
    void announceExclusiveLock(bool on) override { m_log.push_back(m_tag + (on ? " locked" : " unlocked")); }
    int result = RC_OK;

private:
    std::vector<std::string>& m_log;
    std::string m_tag;
};

// Leaves the decision on how many bytes are consumed to a function given by the test, and keeps
// what the decoder was offered in each call.
class ScriptedDecoder : public DecoderC
{
public:
    ScriptedDecoder(unsigned short capacity, std::function<unsigned short(const Bytes&)> answer)
        : DecoderC(capacity), m_answer(std::move(answer))
    {
    }
    unsigned short decode(const unsigned char* buffer, unsigned short length) override
    {
        // A copy is needed because the decoder reuses its buffer after the call.
        calls.emplace_back(buffer, buffer + length);
        return m_answer(calls.back());
    }
    void setLimits(const ReadLimitsC& limits) { m_oLimits = limits; }
    void reset() override
    {
        // Counts the call and still runs the base version, so the buffer is handled as usual.
        ++resets;
        DecoderC::reset();
    }
    std::vector<Bytes> calls;
    int resets = 0;

private:
    std::function<unsigned short(const Bytes&)> m_answer;
};

void feed(ReadConsumerC& consumer, const std::string& text)
{
    // The length is passed as an unsigned short, so test texts must stay below 65536 bytes.
    consumer.procReadData(reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<unsigned short>(text.size()));
}

// Goes through the reader's list of attached consumers, whereas feed calls one consumer directly.
void deliver(ReaderC& reader, const std::string& text)
{
    reader.handleToConsumers(reinterpret_cast<const unsigned char*>(text.data()),
                             static_cast<unsigned short>(text.size()));
}

} // namespace

TEST(BioPorts, EdgeCases)
{
    struct Case
    {
        const char* name;
        // The log is compared by the loop below; asserts are checked only by the cases that look
        // at them.
        std::function<void(std::vector<std::string>&, AssertLog&)> run;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"two consumers in attach order, the first detaching itself",
         [](std::vector<std::string>& log, AssertLog&) {
             ReaderC reader;
             // The first recorder leaves during "ab", yet the second still gets "ab"; "cd" then
             // reaches the second alone.
             Recorder first(log, "1", &reader), second(log, "2");
             reader.attach(&first);
             reader.attach(&second);
             deliver(reader, "ab");
             deliver(reader, "cd");
             // Only the second is still attached here and has to leave before it is destroyed.
             reader.detach(&second);
         },
         {"1:ab", "2:ab", "2:cd"}},
        {"in-between port forwards until setReader(nullptr)",
         [](std::vector<std::string>& log, AssertLog&) {
             ReaderC upstream;
             InBetweenPortBaseC port;
             Recorder own(log, "own");
             port.attach(&own);
             port.setReader(&upstream);
             deliver(upstream, "x");
             EXPECT_TRUE(port.isActive());
             // The reset travels to the port's own consumer and is logged as own:reset. After the
             // link is cut, "y" must leave no trace.
             port.reset();
             port.setReader(nullptr);
             deliver(upstream, "y");
             EXPECT_FALSE(port.isActive());
             port.detach(&own);
         },
         {"own:x", "own:reset"}},
        {"exclusive lock count with a second writer",
         [](std::vector<std::string>& log, AssertLog& asserts) {
             InBetweenPortBaseC port;
             LockWriter a(log, "a"), b(log, "b");
             port.setWriter(&a);
             // Only the first lock reaches the writer. Two locks and one unlock leave a count of
             // 1, so nothing more is logged before "still locked".
             port.announceExclusiveLock(true);
             port.announceExclusiveLock(true);
             port.announceExclusiveLock(false);
             log.push_back("still locked");
             // Changing writers at count 1 moves the lock: a is unlocked and b locked. The next
             // unlock brings the count to 0 and frees b; the one after it has no lock to match and
             // causes the expected assert.
             port.setWriter(&b);
             port.announceExclusiveLock(false);
             port.announceExclusiveLock(false);
             EXPECT_EQ(asserts.seen,
                       std::vector<std::string>{"false@Source/Bss/Bss_Bio/BSS_BIO_InBetweenPortBase:195"});
             port.setWriter(nullptr);
         },
         {"a locked", "still locked", "a unlocked", "b locked", "b unlocked"}},
        {"writes go upstream with its result, or are dropped with RC_OK",
         [](std::vector<std::string>& log, AssertLog&) {
             InBetweenPortBaseC port;
             const unsigned char byte = 'q';
             EXPECT_EQ(port.write(&byte, 1), RC_OK);
             LockWriter a(log, "a");
             // An error value shows that the port hands back the writer's answer and not a fixed
             // RC_OK.
             a.result = RC_DISCONNECTED;
             port.setWriter(&a);
             EXPECT_EQ(port.write(&byte, 1), RC_DISCONNECTED);
             port.setWriter(nullptr);
         },
         {"a wrote q"}},
        {"links left set are asserted at destruction",
         [](std::vector<std::string>&, AssertLog& asserts) {
             ReaderC upstream;
             LockWriter* none = nullptr;
             (void)none;
             std::vector<std::string> ignored;
             LockWriter w(ignored, "w");
             {
                 // The inner block destroys the port with both links still set, which gives one
                 // assert for the reader and one for the writer, in that order.
                 InBetweenPortBaseC port;
                 port.setReader(&upstream);
                 port.setWriter(&w);
             }
             deliver(upstream, "after"); // the port left the reader's list
             EXPECT_EQ(asserts.seen, (std::vector<std::string>{
                                         "!m_poReader@Source/Bss/Bss_Bio/BSS_BIO_InBetweenPortBase:71",
                                         "!m_poWriter@Source/Bss/Bss_Bio/BSS_BIO_InBetweenPortBase:72"}));
         },
         {}},
        {"forwarding consumer",
         [](std::vector<std::string>& log, AssertLog&) {
             ReaderC reader;
             ForwardingReadConsumerC forward;
             LockWriter w(log, "w");
             forward.setWriter(&w);
             reader.attach(&forward);
             deliver(reader, "hi");
             // Without a writer the consumer stays attached but drops the data, so "lost" does not
             // appear in the log.
             forward.setWriter(nullptr);
             deliver(reader, "lost");
         },
         {"w wrote hi"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Created anew for each case, so asserts of one case cannot show up in the next.
        AssertLog asserts;
        std::vector<std::string> log;
        c.run(log, asserts);
        EXPECT_EQ(log, c.expected);
    }
}

TEST(BioDecoder, EdgeCases)
{
    struct Case
    {
        const char* name;
        unsigned short capacity;
        ReadLimitsC limits;
        std::vector<std::string> chunks;
        std::function<unsigned short(const Bytes&)> answer;
        // What each decode call was offered, in order, not what it consumed; usedAfter is the
        // number of bytes still buffered at the end.
        std::vector<std::string> decoded;
        unsigned short usedAfter;
        int resets;
    };
    // The two extremes: consume everything offered, or nothing at all.
    const auto all = [](const Bytes& b) { return static_cast<unsigned short>(b.size()); };
    const auto none = [](const Bytes&) { return static_cast<unsigned short>(0); };
    // Two cases traced at capacity 4. With nothing consumed, "abcd" fills the buffer and is thrown
    // away by a reset, "efgh" likewise, and "ij" remains: 2 resets, 2 bytes used. With 3 bytes
    // consumed per call, "abcd" leaves "d", then "ef" and "g" complete "defg", and 1 byte is left.
    const std::vector<Case> cases = {
        {"trigger line feed, D stays", 8, ReadLimitsC(-1, 0x0A), {"AB", "C\nD"}, all, {"ABC\n"}, 1, 0},
        {"frame end plus two bytes", 8, ReadLimitsC(-1, 0x0A), {"AB\nxy"}, all, {"AB\n"}, 2, 0},
        {"trigger two before the end", 8, ReadLimitsC(-1, '#'), {"A#", "bc"}, all, {"A#"}, 2, 0},
        {"count limit 3", 8, ReadLimitsC(3, -1), {"ab", "cd"}, all, {"abc", "d"}, 0, 0},
        {"a decoder that never consumes is reset",
         4,
         ReadLimitsC(),
         {"abcdefghij"},
         none,
         {"abcd", "efgh"},
         2,
         2},
        {"partial consumption keeps the rest in front",
         4,
         ReadLimitsC(),
         {"abcdef", "g"},
         [](const Bytes&) { return static_cast<unsigned short>(3); },
         {"abcd", "defg"},
         1,
         0},
        {"no input, nothing happens", 4, ReadLimitsC(), {""}, all, {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDecoder decoder(c.capacity, c.answer);
        decoder.setLimits(c.limits);
        // Chunks go in separately, so that bytes kept from one call to the next are tested too.
        for (const std::string& chunk : c.chunks) {
            feed(decoder, chunk);
        }
        std::vector<std::string> decoded;
        for (const Bytes& call : decoder.calls) {
            decoded.emplace_back(call.begin(), call.end());
        }
        EXPECT_EQ(decoded, c.decoded);
        EXPECT_EQ(decoder.getUsed(), c.usedAfter);
        EXPECT_EQ(decoder.resets, c.resets);
    }
}

TEST(BioReadLimits, MergeAndOrder)
{
    ReadLimitsC a(10, 'a');
    ReadLimitsC b(5, 'b');
    // True because of the lower count, 5 against 10. As the opposite comparison holds as well,
    // this operator is no strict order to sort by.
    EXPECT_TRUE(b < a);
    EXPECT_TRUE(a < b); // a holds a trigger b lacks
    // Merging keeps the lower count, 5, and the triggers of both. After that b asks for nothing
    // that a lacks, so b < a turns false.
    a.mergeLimits(b);
    EXPECT_EQ(a.getCount(), 5);
    EXPECT_TRUE(a.isTrigger('a') && a.isTrigger('b'));
    EXPECT_FALSE(b < a);
    ReadLimitsC none;
    EXPECT_TRUE(none.isTriggerSetEmpty());
    // A count of -1 stands for no limit; merging it without triggers leaves the limits as they
    // were.
    none.mergeLimits(-1, nullptr);
    EXPECT_EQ(none.getCount(), -1);
}

TEST(BioSimpleBuffer, CapacityCleanCopyAndNoStorage)
{
    SimpleBufferC buffer(4);
    const unsigned char bytes[4] = {1, 2, 3, 4};
    EXPECT_EQ(buffer.write(bytes, 3), RC_OK);
    // 3 + 1 bytes fill the capacity of 4 exactly. One more is refused, and the length stays at 4.
    EXPECT_EQ(buffer.write(bytes, 1), RC_OK);
    EXPECT_EQ(buffer.write(bytes, 1), RC_BUFFER_TOO_SMALL);
    EXPECT_EQ(buffer.getLength(), 4);
    SimpleBufferC copy(buffer);
    EXPECT_EQ(copy.getLength(), 4);
    // The third byte shows that the content was copied and not only the length.
    EXPECT_EQ(copy.getData()[2], 3);
    // Makes the whole capacity available again, so 4 bytes fit at once.
    buffer.clean();
    EXPECT_EQ(buffer.write(bytes, 4), RC_OK);
    // Assigning a buffer to itself must not lose its content.
    copy = copy;
    EXPECT_EQ(copy.getLength(), 4);

    AssertLog asserts;
    SimpleBufferC empty;
    // Without storage even a write of zero bytes fails, and it is asserted as well.
    EXPECT_EQ(empty.write(bytes, 0), RC_BUFFER_ERROR);
    EXPECT_EQ(asserts.seen,
              std::vector<std::string>{"__null != m_puiBuffer@Source/Bss/Bss_Bio/BSS_BIO_Reader:573"});
}

TEST(BioBufferedWriter, BuffersSmallWritesAndForwardsResults)
{
    std::vector<std::string> log;
    LockWriter w(log, "w");
    BufferedWriterC writer(&w, 4);
    const unsigned char* ab = reinterpret_cast<const unsigned char*>("ab");
    const unsigned char* xyz = reinterpret_cast<const unsigned char*>("xyz");
    // 2 of 4 bytes are used and no flush is asked for, so the target sees nothing yet.
    EXPECT_EQ(writer.write(ab, 2, false), RC_OK);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(writer.write(xyz, 3, false), RC_OK); // does not fit: buffer out, then these directly
    // The third argument sends the bytes on at once although they would fit; the log shows all
    // three writes in their original order.
    EXPECT_EQ(writer.write(ab, 2, true), RC_OK);
    EXPECT_EQ(log, (std::vector<std::string>{"w wrote ab", "w wrote xyz", "w wrote ab"}));
    w.result = RC_DISCONNECTED;
    // With a flush the target's error reaches the caller.
    EXPECT_EQ(writer.write(ab, 1, true), RC_DISCONNECTED);
    BufferedWriterC unbound(nullptr, 4);
    // A missing target is reported at once, even though the single byte would fit into the buffer.
    EXPECT_EQ(unbound.write(ab, 1, false), RC_FAILED);
}
