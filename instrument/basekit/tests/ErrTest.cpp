/*
 * Exercises error objects, checked formatting, and the way assertions and panics travel to the log
 * and to a registered handler. SYS_Assert returns to its caller, so those tests read its log line
 * through a CaptureScope or look at what a handler or observer double recorded. SYS_Panic ends the
 * process, so it runs in the child of a death test, and the parent matches what the child wrote to
 * standard error. The handler registry is one instance for the whole process, so a test that
 * registers a local handler removes it before that handler is destroyed.
 */
#include "testsupport/LogCapture.h"

#include "Bss/Bss_Err/BSS_ERR_ErrorBase.h"
#include "Bss/Bss_Err/BSS_ERR_PanicHandlerRegistry.h"
#include "Bss/Bss_Err/BSS_ERR_PanicStorage.h"
#include "Bss/Bss_Err/BSS_ERR_ResultCodes.h"
#include "Bss/Bss_Err/BSS_ERR_Sys.h"
#include "Bss/Bss_Err/BSS_ERR_SysPanicForwarder.h"
#include "Bss/Bss_Err/BSS_ERR_SysServiceError.h"
#include "Bss/Bss_Tsk/BSS_TSK_Observer.h"
#include "Bss/Bss_Uti/BSS_UTI_SafeFormat.h"
#include "Bss/Bss_Uti/BSS_UTI_StringTools.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

using testsupport::CaptureScope;

namespace {

// Writes lines to standard error, where a death test can read them.
class StderrConsumer : public BSS::DBG::DbgLogConsumerC
{
public:
    StderrConsumer() { m_eTimeStamp = BSS::DBG::TS_NONE; }
    void write(const char* line, BSS::DBG::ErrorLevelsT) override { std::fputs(line, stderr); }
    std::string getName() const override { return "stderr-test"; }
    bool isRemovable() override { return false; }
};

// Meant for the child process of a death test: lines captured in the child's memory would die with
// it, while its standard error reaches the parent. The rule addresses the consumer by the string
// getName() returns, so the two have to change together.
void routeSystemErrorsToStderr()
{
    BSS::DBG::DbgLogMgrC* mgr = BSS::DBG::DbgLogMgrC::getInstance();
    mgr->injectConsumer(boost::make_shared<StderrConsumer>());
    mgr->addRule("SystemErrorLogger", BSS::DBG::LEVEL_ERROR, "stderr-test");
}

// Panics are printed, because the process ends right after them. Asserts and display changes are
// stored, because the test goes on and can inspect them.
class RecordingHandler : public BSS::ERR::SysPanicHandlerI
{
public:
    void HandlePanic(const char* text, unsigned int type, int, int, const char*, int) override
    {
        std::fprintf(stderr, "handler saw panic '%s' type %x\n", text, type);
    }
    bool HandleAssert(const char* text, int, int, const char*, int) override
    {
        asserts.push_back(text);
        // The registry answers true when it has no handler, so false shows that the answer came
        // from here.
        return false;
    }
    void UpdateShowAsserts(bool b) override { shown.push_back(b); }
    std::vector<std::string> asserts;
    std::vector<bool> shown;
};

// Copies each published record, so that a test can compare it after the delivering call has
// returned. A message of another type, or a null one, leaves just its two integers in args.
class RecordObserver : public BSS::TSK::ObserverC
{
public:
    void update(int p1, int p2, const boost::shared_ptr<BSS::TSK::MsgObjectI>& msg) override
    {
        args.emplace_back(p1, p2);
        if (auto* record = dynamic_cast<BSS::ERR::PanicStorageC*>(msg.get())) {
            records.push_back(*record);
        }
    }
    bool isSynchron() override { return false; }
    std::vector<std::pair<int, int>> args;
    std::vector<BSS::ERR::PanicStorageC> records;
};

// Removes the handler on every way out of a test, including an early return by an ASSERT. Declare
// it after the handler: locals are destroyed in reverse order, so the registry drops the pointer
// first.
struct HandlerScope
{
    explicit HandlerScope(BSS::ERR::SysPanicHandlerI* h) : handler(h)
    {
        BSS::ERR::PanicHandlerRegistryC::GetInstance().RegisterHandler(h, true);
    }
    ~HandlerScope() { BSS::ERR::PanicHandlerRegistryC::GetInstance().RemoveHandler(handler); }
    BSS::ERR::SysPanicHandlerI* handler;
};

} // namespace

TEST(ErrorBase, WhatWithoutTextNamesTypeAndCodeAndStaysStable)
{
    ::ERR::ErrorBaseC error(RC_BUFFER_ERROR, nullptr);
    // The prefix is the mangled class name, with a length before each part, and 33554436 is
    // RC_BUFFER_ERROR in decimal. The text is copied because the later append may change what the
    // pointer refers to.
    const std::string first = error.what();
    EXPECT_EQ(first, "N3ERR10ErrorBaseCE: rc=33554436");
    EXPECT_EQ(std::string(error.what()), first);
    error << "x";
    EXPECT_EQ(std::string(error.what()), first + "x");
}

TEST(ErrorBase, WhatNamesTheMostDerivedClass)
{
    BSS::SysServiceErrorC error(7);
    EXPECT_EQ(std::string(error.what()), "N3BSS16SysServiceErrorCE: rc=7");
}

TEST(ErrorBase, AppendsValuesAsAStreamWritesThem)
{
    ::ERR::ErrorBaseC error(5, "bad ");
    error << 7 << ' ' << 2.5;
    EXPECT_EQ(std::string(error.what()), "bad 7 2.5");
    // A null C string adds nothing and leaves the error usable for further appends.
    error << static_cast<const char*>(nullptr);
    EXPECT_EQ(std::string(error.what()), "bad 7 2.5");
    // Values are joined without a separator, so 3 runs into 0.333333, which has the six
    // significant digits of a stream's default precision.
    error << 3u << 1.0 / 3;
    EXPECT_EQ(std::string(error.what()), "bad 7 2.530.333333");
    EXPECT_EQ(error.getCode(), 5);
    ::ERR::ErrorBaseC copy(error);
    copy.setCode(9);
    EXPECT_EQ(std::string(copy.what()), std::string(error.what()));
    EXPECT_EQ(copy.getCode(), 9);
}

TEST(SysAssert, ReachesAnInjectedConsumerWithTheTemplateText)
{
    CaptureScope capture("SystemErrorLogger", BSS::DBG::LEVEL_ERROR);
    SYS_Assert("m_poLog != __null", 0, 0, "Source/Bss/x.cpp", 12);
    // The template asks for hexadecimal, so 20 and 16 appear as 14 and 10.
    SYS_Assert("nIndex < GetLength() && nIndex >= 0:%lx, %lx", 20, 16, "Source/Bss/y.cpp", 272);
    SYS_Assert("only %d", 4, 5, "f", 1);
    const std::vector<std::string> lines = capture.consumer().lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "<<ASSERT at Source/Bss/x.cpp(12): m_poLog != __null>>\n");
    EXPECT_EQ(lines[1], "<<ASSERT at Source/Bss/y.cpp(272): nIndex < GetLength() && nIndex >= 0:14, 10>>\n");
    EXPECT_EQ(lines[2], "<<ASSERT at f(1): only 4>>\n");
    EXPECT_EQ(capture.consumer().levels(), (std::vector<int>{6, 6, 6}));
}

TEST(SysAssert, ForeignTextIsWrittenLiterally)
{
    // A '%' that is not a conversion over the two integers must not read arguments that were not passed.
    CaptureScope capture("SystemErrorLogger", BSS::DBG::LEVEL_ERROR);
    // %s and %n would take an integer for a pointer, three %d need one argument too many, %*d
    // takes its width from an argument, and 100% ends inside a conversion, so these come out
    // unchanged. The last is a valid template without conversions, so its %% does become a single
    // %.
    const char* texts[] = {"what=%s%s%s", "a %n b", "three %d %d %d", "width %*d", "100%", "50%% done"};
    for (const char* text : texts) {
        SYS_Assert(text, 1, 2, "f", 1);
    }
    const std::vector<std::string> lines = capture.consumer().lines();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "<<ASSERT at f(1): what=%s%s%s>>\n");
    EXPECT_EQ(lines[1], "<<ASSERT at f(1): a %n b>>\n");
    EXPECT_EQ(lines[2], "<<ASSERT at f(1): three %d %d %d>>\n");
    EXPECT_EQ(lines[3], "<<ASSERT at f(1): width %*d>>\n");
    EXPECT_EQ(lines[4], "<<ASSERT at f(1): 100%>>\n");
    EXPECT_EQ(lines[5], "<<ASSERT at f(1): 50% done>>\n");
}

TEST(SafeFormat, RefusesWidthsAndPrecisionsBeyondOnePiece)
{
    // Such templates would make the C library write gigabytes of padding before failing.
    const struct
    {
        const char* format;
        bool formatted;
        const char* expected;
    } cases[] = {
        {"%1999999999d", false, ""},
        {"%.1999999999d", false, ""},
        {"%5.1999999999d", false, ""},
        {"%99999999999999999999999d", false, ""},
        {"%65536d", false, ""},
        {"%.65536x", false, ""},
        {"%5d|%-3d|", true, "    1|-2 |"},
        {"%.3d", true, "001"},
    };
    // Both arguments are offered to every template. %5d|%-3d| pads 1 on the left to five places
    // and -2 on the right to three; %.3d uses the first as 001 and leaves the second over.
    const BSS::UTI::FormatArgC args[] = {BSS::UTI::FormatArgC(1), BSS::UTI::FormatArgC(-2)};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        std::string out;
        EXPECT_EQ(c.formatted, BSS::UTI::formatChecked(out, c.format, args, 2));
        EXPECT_EQ(c.expected, out);
        std::wstring wide;
        const std::string narrow(c.format);
        EXPECT_EQ(c.formatted,
                  BSS::UTI::formatChecked(wide, std::wstring(narrow.begin(), narrow.end()).c_str(), args, 2));
    }
    CaptureScope capture("SystemErrorLogger", BSS::DBG::LEVEL_ERROR);
    // When formatting is refused, SYS_Assert falls back on the raw template, so the message still
    // reaches the log.
    SYS_Assert("width %1999999999d", 1, 2, "f", 1);
    EXPECT_EQ((std::vector<std::string>{"<<ASSERT at f(1): width %1999999999d>>\n"}),
              capture.consumer().lines());
}

TEST(SysAssert, WithoutHandlerOnlyLogsAndRegistryAnswersTrue)
{
    BSS::ERR::PanicHandlerRegistryC& registry = BSS::ERR::PanicHandlerRegistryC::GetInstance();
    // Holds only if the tests that ran earlier in this process have taken their handlers out of
    // the shared registry.
    ASSERT_FALSE(registry.HasHandler());
    EXPECT_TRUE(registry.HandleAssert("x", 0, 0, "f", 1));
    SYS_Assert("x", 0, 0, "f", 1);
}

TEST(PanicHandlerRegistry, RegisterReplaceAndRemove)
{
    BSS::ERR::PanicHandlerRegistryC& registry = BSS::ERR::PanicHandlerRegistryC::GetInstance();
    RecordingHandler h1, h2;
    registry.RegisterHandler(&h1, false);
    // The flag decides whether a handler already in place is replaced: with false h1 stays, with
    // true h2 takes over.
    registry.RegisterHandler(&h2, false);
    EXPECT_EQ(registry.GetHandler(), &h1);
    registry.RegisterHandler(&h2, true);
    EXPECT_EQ(registry.GetHandler(), &h2);
    // Removal goes by identity: h1 is no longer the current handler, so removing it must not
    // unseat h2.
    registry.RemoveHandler(&h1);
    EXPECT_EQ(registry.GetHandler(), &h2);
    SYS_Assert("seen", 0, 0, "f", 1);
    EXPECT_EQ(h2.asserts, std::vector<std::string>{"seen"});
    EXPECT_FALSE(registry.HandleAssert("again", 0, 0, "f", 1));
    registry.RemoveHandler(&h2);
    EXPECT_FALSE(registry.HasHandler());
}

TEST(PanicHandlerRegistry, ShowAssertsReachesHandlerAndSubject)
{
    BSS::ERR::PanicHandlerRegistryC& registry = BSS::ERR::PanicHandlerRegistryC::GetInstance();
    RecordingHandler handler;
    HandlerScope scope(&handler);
    RecordObserver observer;
    registry.getShowAssertsChangedSubject().attach(&observer);
    registry.SetShowAsserts(true);
    EXPECT_TRUE(handler.GetShowAsserts());
    ASSERT_EQ(observer.args.size(), 1u);
    EXPECT_EQ(observer.args[0], std::make_pair(1, 0));
    registry.SetShowAsserts(false);
    // The subject belongs to the registry, which outlives this local observer.
    observer.detach();
    EXPECT_FALSE(handler.GetShowAsserts());
}

TEST(SysPanicForwarder, PublishesOneRecordPerAssertion)
{
    // The forwarder is itself a handler: the registry passes it an assertion and it publishes a
    // record to the observers of its subject. Declared first, it is destroyed last, after the
    // scope has unregistered it.
    BSS::ERR::SysPanicForwarderC forwarder;
    HandlerScope scope(&forwarder);
    RecordObserver first, second;
    forwarder.getSubject().attach(&first);
    forwarder.getSubject().attach(&second);
    SYS_Assert("x", 1, 2, "f", 3);
    const BSS::ERR::PanicStorageC expected(BSS::ERR::PT_Assert, "x", 1, 2, "f", 3);
    for (RecordObserver* observer : {&first, &second}) {
        ASSERT_EQ(observer->records.size(), 1u);
        EXPECT_TRUE(observer->records[0] == expected);
        EXPECT_EQ(observer->records[0].getType(), 0u);
    }
    BSS::ERR::PanicStorageC other = expected;
    other.setLine(4);
    EXPECT_FALSE(other == expected);
}

TEST(SysPanicDeathTest, LogsHandsToHandlerAndAborts)
{
    // The child registers the handler in its own copy of the registry, so the parent's stays
    // empty. The pattern also fixes the order: the log line, then the handler, then SIGABRT. The
    // handler prints with a plain %x, hence 1200001 without 0x.
    EXPECT_EXIT(
        {
            routeSystemErrorsToStderr();
            static RecordingHandler handler;
            BSS::ERR::PanicHandlerRegistryC::GetInstance().RegisterHandler(&handler, true);
            SYS_Panic("String buffer overflow", BSS_PANIC_TYPE, 0, 0,
                      "Source/Bss/Bss_Uti/BSS_UTI_StringTools", 62);
        },
        testing::KilledBySignal(SIGABRT),
        "<<PANIC at Source/Bss/Bss_Uti/BSS_UTI_StringTools\\(62\\): String buffer overflow - type "
        "0x1200001>>\n.*handler saw panic 'String buffer overflow' type 1200001");
}

TEST(SysPanicDeathTest, ShowsBothParametersThenTheType)
{
    EXPECT_EXIT(
        {
            routeSystemErrorsToStderr();
            SYS_Panic("nIndex < GetLength() && nIndex >= 0:%lx, %lx", BSS_PANIC_TYPE, 5, 3, "f", 272);
        },
        testing::KilledBySignal(SIGABRT), "nIndex >= 0:5, 3 - type 0x1200001>>");
    // Without a conversion in the template 0x3C002 does not show, while a type of zero is still
    // printed.
    EXPECT_EXIT(
        {
            routeSystemErrorsToStderr();
            SYS_Panic("MAL_PANIC", 0, 0x3C002, 0, "f", 1);
        },
        testing::KilledBySignal(SIGABRT), "f\\(1\\): MAL_PANIC - type 0x0>>");
}

TEST(SysPanicDeathTest, AppendStringOverflowIsFatal)
{
    char buffer[8] = "abc";
    // The size includes the terminating null: abc and defg make seven characters and fill the
    // eight bytes exactly. One more character would need a ninth byte, and that panics.
    BSS::UTI::BSS_UTI_appendString(buffer, sizeof buffer, "defg");
    EXPECT_STREQ(buffer, "abcdefg");
    EXPECT_EXIT(
        {
            routeSystemErrorsToStderr();
            BSS::UTI::BSS_UTI_appendString(buffer, sizeof buffer, "h");
        },
        testing::KilledBySignal(SIGABRT), "\\(62\\): String buffer overflow - type 0x1200001");
}
