/*
 * Checks how the service base class turns requests into hook calls and hook results into statuses.
 * A request is filled in and passed to the service method, and the returned code, message and
 * reply are compared. Probe stands in for the board: a test sets the result its hooks answer, then
 * reads back what they were given, so a wrong translation and a hook that was never reached can be
 * told apart. A plain EdmBase shows what the hooks do when nothing overrides them.
 */
#include "edm/EdmBase.h"

#include <messages/edm.pb.h>

#include <gtest/gtest.h>

namespace edm = tavrino::edm;
using tgx::EdmBase;

namespace {

// A service whose hooks answer a chosen result and record what they were given.
class Probe : public EdmBase
{
public:
    // Every hook below answers this, so one assignment makes them all fail or succeed.
    ExecCode result = Ok;
    std::vector<MCUAlarm> alarms;
    NimbraInstance instance = NimbraNone;
    // Stays 0 until doStartNimbras runs, which is how a test sees that a request was refused
    // earlier.
    unsigned mode = 0;
    bool initModuleCalled = false;
    float written = 0;

protected:
    ExecCode doInitModule() override
    {
        initModuleCalled = true;
        return result;
    }
    ExecCode doReadApdTemperature(const FloatSetter& set) override
    {
        set(21.5f);
        return result;
    }
    ExecCode doReadKinetisVersion(const TextSetter& set) override
    {
        set("K1");
        return result;
    }
    ExecCode doReadMcuAlarms(std::vector<MCUAlarm>& out) override
    {
        out = alarms;
        return result;
    }
    ExecCode doWriteApdTargetVoltage(float volts) override
    {
        written = volts;
        return result;
    }
    ExecCode doStartNimbras(NimbraInstance which, unsigned number, bool, std::uint64_t) override
    {
        instance = which;
        mode = number;
        return result;
    }
    ExecCode doReadNimbraDsvDump(NimbraInstance, std::vector<std::int32_t>& values, bool) override
    {
        values = {3, -4};
        return result;
    }
};

} // namespace

TEST(EdmBase, EveryResultHasItsStatusCodeAndMessage)
{
    struct Case
    {
        int exec;
        int code;
        const char* message;
    };
    // Values 0 to 15 are all listed, then samples from 100 on. 16 and 99, the ends of the gap, and
    // -1 have no text of their own and share one message without a number, whereas 129 has a text
    // that merely says unknown.
    const Case cases[] = {
        {0, -1, "Code: 0 Info: Edm: invalid call"},
        {1, 0, "Code: 1 Info: Edm: OK"},
        {2, 14, "Code: 2 Info: Edm: Mcu not available"},
        {3, 3, "Code: 3 Info: Edm: Argument error"},
        {4, 12, "Code: 4 Info: Edm: Function not supported at MC side"},
        {5, 13, "Code: 5 Info: Edm: unknown error"},
        {6, 13, "Code: 6 Info: Edm: inconsistent data"},
        {7, 13, "Code: 7 Info: Edm: timeout"},
        {8, 13, "Code: 8 Info: Edm: capture error"},
        {9, 13, "Code: 9 Info: Edm: capture init error"},
        {10, 13, "Code: 10 Info: Edm: Data save error"},
        {11, 1, "Code: 11 Info: Edm: Aborted"},
        {12, 13, "Code: 12 Info: Edm: Error initializing WFD"},
        {13, 13, "Code: 13 Info: Edm: Error initializing Rheostat"},
        {14, 13, "Code: 14 Info: Edm: MC wrong response size"},
        {15, 13, "Code: 15 Info: Edm: Dust or dirt detected"},
        {100, 13, "Code: 100 Info: Edm: no failure"},
        {105, 13, "Code: 105 Info: Edm: UART0 Tx Failure"},
        {128, 13, "Code: 128 Info: Edm: Error Nimbra 2 returned E274"},
        {129, 13, "Code: 129 Info: Edm: Unknown error"},
        {16, 13, "Unknown EDM status code"},
        {99, 13, "Unknown EDM status code"},
        {-1, 13, "Unknown EDM status code"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exec);
        const auto status = EdmBase::makeStatus(c.exec);
        EXPECT_EQ(status.code, c.code);
        EXPECT_EQ(status.message, c.message);
        EXPECT_EQ(status.details, "");
    }
}

TEST(EdmBase, APlainBaseSupportsNothing)
{
    EdmBase base;
    const auto init = base.EDMInit();
    EXPECT_EQ(init.code, 12);
    EXPECT_EQ(init.message, "Code: 4 Info: Edm: Function not supported at MC side");
    edm::QueryParamRequest query;
    query.set_prm_id(edm::QueryParamRequest::READ_APD_TEMPERATURE);
    edm::QueryParamReply reply;
    EXPECT_EQ(base.EDMQueryParam(&query, &reply).code, 12);
    EXPECT_EQ(reply.value_case(), edm::QueryParamReply::VALUE_NOT_SET);

    edm::SEPCommandRequest command;
    command.set_command_id(2119);
    command.set_payload("ab");
    edm::SEPCommandReply answer;
    // Unlike the query, an SEP command on the plain base succeeds, with ret 0 and none of the two
    // bytes sent in the answer.
    const auto sep = base.EDMExecuteSEPCommand(&command, &answer);
    EXPECT_EQ(sep.code, 0);
    EXPECT_EQ(answer.ret(), 0);
    EXPECT_TRUE(answer.payload().empty());
}

TEST(EdmBase, RequestsReachTheirHooksAndRepliesAreFilled)
{
    Probe probe;
    // The probe's own failure would give code 3. Code 12 therefore comes from a step before
    // doInitModule that Probe does not override.
    probe.result = EdmBase::ArgumentError;
    EXPECT_EQ(probe.EDMInit().code, 12) << "no module init after a failed transfer init";
    EXPECT_FALSE(probe.initModuleCalled);

    probe.result = EdmBase::Ok;
    edm::QueryParamRequest query;
    edm::QueryParamReply reply;
    query.set_prm_id(edm::QueryParamRequest::READ_APD_TEMPERATURE);
    EXPECT_EQ(probe.EDMQueryParam(&query, &reply).code, 0);
    EXPECT_FLOAT_EQ(reply.float_val(), 21.5f);
    query.set_prm_id(edm::QueryParamRequest::READ_KINETIS_VERSION);
    EXPECT_EQ(probe.EDMQueryParam(&query, &reply).code, 0);
    EXPECT_EQ(reply.string_val(), "K1");
    query.set_prm_id(edm::QueryParamRequest::INVALID_PRM_ID_READ);
    // An id with no hook is answered by the dispatch itself, with code 3 and a text without the
    // usual number.
    const auto none = probe.EDMQueryParam(&query, &reply);
    EXPECT_EQ(none.code, 3);
    EXPECT_EQ(none.message, "No such command available");

    edm::ParameterValue write;
    write.set_prm_id(edm::ParameterValue::APD_TARGET_VOLTAGE);
    // The hook for this parameter takes a float. The probe is set to Ok, so the -1 can only come
    // from the type check before it.
    write.set_uint_val(40);
    const auto mismatch = probe.EDMSetParam(&write);
    EXPECT_EQ(mismatch.code, -1);
    EXPECT_EQ(mismatch.message, "Code: 0 Info: Edm: invalid call");
    write.set_float_val(45.5f);
    EXPECT_EQ(probe.EDMSetParam(&write).code, 0);
    EXPECT_FLOAT_EQ(probe.written, 45.5f);
    write.set_prm_id(edm::ParameterValue::INVALID_PRM_ID_WRITE);
    EXPECT_EQ(probe.EDMSetParam(&write).message, "No such command available");

    // The cast passes a number from the upper range through the hook. It ends as the general code
    // 13, and just the message still tells which failure it was.
    probe.result = static_cast<EdmBase::ExecCode>(105);
    edm::NimbraReq start;
    start.set_laser_id(edm::LASER2);
    start.set_msr_mode(edm::NimbraReq::SINGLE_PULSE);
    const auto started = probe.EDMStartNimbras(&start);
    EXPECT_EQ(started.code, 13);
    EXPECT_EQ(started.message, "Code: 105 Info: Edm: UART0 Tx Failure");
    EXPECT_EQ(probe.instance, EdmBase::Nimbra2);
    EXPECT_EQ(probe.mode, 6u);
}

TEST(EdmBase, InvalidLasersAndModesAreRefusedBeforeTheHook)
{
    struct Case
    {
        edm::LaserId laser;
        edm::NimbraReq::MsrMode mode;
        const char* message;
    };
    // OBSOLETE_4 is a defined message value and is refused all the same. LASER_BOTH fails here for
    // its mode; the dump further down refuses it as a laser.
    const Case cases[] = {
        {edm::LASER_NONE, edm::NimbraReq::EYESAFE_TYPE_1, "Invalid laser"},
        {edm::INVALID_LASER_ID, edm::NimbraReq::EYESAFE_TYPE_1, "Invalid laser"},
        {edm::LASER1, edm::NimbraReq::OBSOLETE_4, "Invalid mode"},
        {edm::LASER_BOTH, edm::NimbraReq::INVALID_MSR_MODE, "Invalid mode"},
    };
    for (const auto& c : cases) {
        // A new probe for each row, so that a mode recorded in one row cannot show up in another.
        Probe probe;
        edm::NimbraReq start;
        start.set_laser_id(c.laser);
        start.set_msr_mode(c.mode);
        const auto status = probe.EDMStartNimbras(&start);
        EXPECT_EQ(status.code, 3);
        EXPECT_EQ(status.message, c.message);
        EXPECT_EQ(probe.mode, 0u);
    }
    Probe probe;
    edm::NimbraDsvReq dsv;
    edm::NimbraDsvReply values;
    dsv.set_laser_id(edm::LASER_BOTH);
    EXPECT_EQ(probe.EDMReadNimbraDsvDump(&dsv, &values).message, "Invalid laser");
    dsv.set_laser_id(edm::LASER1);
    EXPECT_EQ(probe.EDMReadNimbraDsvDump(&dsv, &values).code, 0);
    EXPECT_EQ(std::vector<int>(values.values().begin(), values.values().end()), (std::vector<int>{3, -4}));
}

TEST(EdmBase, AlarmsMapToTheirMessageValuesAndUnknownOnesAreSkipped)
{
    Probe probe;
    // 0 has no message value. Placed between two known alarms, it shows that skipping goes on to
    // the next one and keeps the order.
    probe.alarms = {30, 0, 31};
    edm::McuAlarmReply reply;
    EXPECT_EQ(probe.EDMGetMcuAlarms(&reply).code, 0);
    ASSERT_EQ(reply.alarms_size(), 2);
    EXPECT_EQ(reply.alarms(0), edm::McuAlarmReply::APD_PWM_LOCKED_LOST_ALARM);
    EXPECT_EQ(reply.alarms(1), edm::McuAlarmReply::APD_VOLT_ALARM);
}

TEST(EdmBase, RequestSizeCheckSaysWhatItExpected)
{
    std::string error;
    EXPECT_TRUE(EdmBase::checkModeRequestDataSize("ab", 2, error));
    // One byte too many is refused, and the text names both the 3 received and the 2 expected.
    EXPECT_FALSE(EdmBase::checkModeRequestDataSize("abc", 2, error));
    EXPECT_EQ(error, "Unexpected number of bytes detected (3). Command takes exactly 2 data bytes");
}
