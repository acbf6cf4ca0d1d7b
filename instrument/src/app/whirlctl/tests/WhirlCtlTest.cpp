/*
 * Runs whirlctl against a simulated board and checks exit code, output and what reached the motor.
 * The fixture's recorders put line and register writes into one shared EventLog, so a test can
 * compare the order across both kinds. Most runs call whirlctlMain() through runProgramMain(); the
 * devsim tests start the built program as a child instead. Further tests cover the register check
 * and the scenario parser without running the program.
 */
#include "fastaxismotor/FastAxisMotor.h"
#include "tavdevsim/MotorControllerModel.h"
#include "tavdevsim/Scenario.h"
#include "tavdevsim/SimBoard.h"
#include "tavdevsim/StallwatchModel.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/Files.h"
#include "testsupport/ProgramRun.h"
#include "testsupport/TempDir.h"
#include "testsupport/Wait.h"
#include "whirlctl/MotorActions.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

// Declared here because the tests call the program's entry function directly.
int whirlctlMain(int argc, char** argv);

namespace {

using testing::HasSubstr;
using testing::Not;
using Events = std::vector<std::string>;

// What the program did to the motor, in order: line writes as "gpio <line>=<level>" and register
// writes as "reg <address>=<value>" (hex).
struct EventLog
{
    // Adding and reading take the same mutex, so the recorders may report from another thread than
    // the one that compares the events.
    void add(const std::string& event)
    {
        std::lock_guard<std::mutex> hold(mutex);
        events.push_back(event);
    }
    // Returns a copy, so the comparison itself needs no lock.
    Events all()
    {
        std::lock_guard<std::mutex> hold(mutex);
        return events;
    }
    std::mutex mutex;
    Events events;
};

// Stands for one output line of the board and reports each level written to it. One recorder is
// made per line, all sharing the log.
class LineRecorder : public tavdevsim::GpioLineModel
{
public:
    explicit LineRecorder(std::shared_ptr<EventLog> log) : m_log(std::move(log)) {}
    // The recorder learns its line number here; the event texts of valueWritten() depend on it.
    void attach(tavdevsim::SimBoard&, unsigned number) override { m_number = number; }
    void valueWritten(int level) override
    {
        m_log->add("gpio " + std::to_string(m_number) + "=" + std::to_string(level));
    }

private:
    std::shared_ptr<EventLog> m_log;
    unsigned m_number = 0;
};

// The motor controller, with every register write it takes put in the event log.
class RecordingController : public tavdevsim::MotorControllerModel
{
public:
    explicit RecordingController(std::shared_ptr<EventLog> log) : m_log(std::move(log)) {}
    int transfer(const std::uint8_t* transmit, std::uint8_t* receive, std::size_t length,
                 std::uint32_t speedHz) override
    {
        // A transfer of three bytes with the top bit of the first clear is a register write:
        // address, then the value with its high byte first. The bytes 0b 03 66 become "reg
        // 0b=366", which is speed 870. Other transfers, reads among them, are not recorded.
        if (length == 3 && (transmit[0] & 0x80) == 0) {
            char event[32];
            std::snprintf(event, sizeof event, "reg %02x=%x", transmit[0], (transmit[1] << 8) | transmit[2]);
            m_log->add(event);
        }
        // Passed on in any case, so that the simulated controller still acts on the transfer.
        return MotorControllerModel::transfer(transmit, receive, length, speedHz);
    }

private:
    std::shared_ptr<EventLog> m_log;
};

// Puts a program path in front, since options start after argv[0]. The directory in it also lets
// the help test see that the usage text shows just "whirlctl".
testsupport::ProgramOutput runWhirlctl(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "/usr/bin/whirlctl");
    return testsupport::runProgramMain(whirlctlMain, std::move(arguments));
}

class WhirlCtlTest : public testing::Test
{
protected:
    WhirlCtlTest()
    {
        board.addSpiDevice(tgx::FastAxisMotor::s_spiDevice, controller);
        // The rotor-lock model gets the same controller object, so both devices describe one
        // motor.
        board.addCharDevice(tgx::FastAxisMotor::s_rotorLockDevice,
                            std::make_shared<tavdevsim::StallwatchModel>(controller));
        for (unsigned line : {411u, 412u, 413u, 414u}) {
            board.addGpioModel(line, std::make_shared<LineRecorder>(log));
        }
    }

    // The order of these members matters: the controller is built from the log, and the scope from
    // the board. Destruction runs backwards, so the scope ends before the board does.
    std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
    std::shared_ptr<RecordingController> controller = std::make_shared<RecordingController>(log);
    tavdevsim::SimBoard board;
    tgx::devio::BackendScope scope{board};
};

TEST_F(WhirlCtlTest, ActionsRunInTheFixedOrderWhateverTheOrderOfTheOptions)
{
    // The speed is given first and the brake last, the reverse of the order expected on the motor.
    auto outcome = runWhirlctl({"-s", "870", "-d", "CW", "-b", "1"});
    EXPECT_EQ(outcome.code, 0) << outcome.out << outcome.err;
    // Brake on, direction clockwise (bit 10 of register 0), enable, speed.
    EXPECT_EQ(log->all(), (Events{"gpio 414=1", "reg 00=f5a4", "gpio 411=1", "reg 0b=366"}));
    EXPECT_EQ(board.gpioLevel(411), 1) << "left running";

    // The log outlives a run, so it is emptied to leave just the events of the second one.
    log->events.clear();
    outcome = runWhirlctl({"--init", "--reset", "--break", "0"});
    EXPECT_EQ(outcome.code, 0) << outcome.out << outcome.err;
    const Events events = log->all();
    // An assertion that ends the test, because taking the first four events of a shorter list
    // would be undefined.
    ASSERT_GE(events.size(), 5u);
    // Brake off, the reset pulse, then the power-up sequence (enable high first).
    EXPECT_EQ(Events(events.begin(), events.begin() + 4),
              (Events{"gpio 414=0", "gpio 413=1", "gpio 413=0", "gpio 411=1"}));
    EXPECT_EQ(events.back(), "gpio 411=0") << "init leaves the motor disabled";
}

// Each case gives the arguments, the exit code, the exact motor events and a text to find in the
// output. Together they show the difference between a refused argument, after which the other
// actions still run, and a failed motor operation, which ends the run.
TEST_F(WhirlCtlTest, RefusedArgumentsAndFailuresGiveExitCodeOne)
{
    struct Case
    {
        std::vector<std::string> arguments;
        int code;
        Events events;
        const char* text; // in the log records or the parser's diagnostics
    };
    // Speed 2000 passes the command's range of 0 to 4096 but is turned down by the motor after the
    // enable, so the write to 2a that follows is missing from the events. With "cw" the direction
    // is refused, yet 870 still arrives as 366 in register 0b. "-R 0c -b 1" sets the brake
    // although the register, 12 in decimal, is refused.
    const Case cases[] = {
        {{"-s", "0"}, 0, {"gpio 411=0"}, ""},
        {{"-s", "4097"}, 1, {}, "Speed argument error: allowed range is [0-4096]"},
        {{"-s", "2000"}, 1, {"gpio 411=1"}, "sa:: value too high (2000), ignored"},
        {{"-s", "2000", "-R", "2a", "-w", "1"},
         1,
         {"gpio 411=1"},
         "Some error occured while executing the command"},
        {{"-s", "fast"}, 1, {}, "Speed argument error: fast is not a decimal number"},
        {{"-s", "99999999999"}, 1, {}, "Speed argument error: 99999999999 is not a decimal number"},
        {{"-d", "CCW"}, 0, {"reg 00=f1a4"}, ""},
        {{"-d", "cw", "-s", "870"},
         1,
         {"gpio 411=1", "reg 0b=366"},
         "Direction argument not valid, should be CW or CCW"},
        {{"-w", "5"}, 1, {}, "Write register error: need -R for specifying register address"},
        {{"-R", "2a", "-w", "beef"}, 0, {"reg 2a=beef"}, ""},
        {{"-R", "0c", "-w", "1"}, 1, {}, "Write register error: register 12 not valid"},
        {{"-R", "2a", "-w", "xyz"}, 1, {}, "Write register error: value xyz is not a hexadecimal number"},
        {{"-R", "0c"}, 1, {}, "Read register error: register 12 not valid"},
        {{"-R", "zz"}, 1, {}, "Read register error: register zz is not a hexadecimal number"},
        {{"-R", "0c", "-b", "1"}, 1, {"gpio 414=1"}, "Read register error: register 12 not valid"},
    };
    for (const Case& c : cases) {
        // Names the arguments in a failure message, which would otherwise not tell which case it
        // came from.
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        log->events.clear();
        const auto outcome = runWhirlctl(c.arguments);
        EXPECT_EQ(outcome.code, c.code) << outcome.out << outcome.err;
        EXPECT_EQ(log->all(), c.events);
        EXPECT_THAT(outcome.out + outcome.err, HasSubstr(c.text));
        // A successful run must also leave no error record, which the exit code alone would not
        // show.
        if (c.code == 0) {
            EXPECT_THAT(outcome.out, Not(HasSubstr("\"ERROR\"")));
        }
    }
}

TEST_F(WhirlCtlTest, ParseErrorsLeaveTheMotorUntouched)
{
    // The first three cases also carry a well-formed "-b 1", before or after the error; it must
    // not be carried out either.
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"-x", "-b", "1"}, "Invalid argument: -x\n"},
        {{"-b", "1", "-s"}, "Required argument was not supplied: -s\n"},
        {{"-b", "1", "-s", "-5"}, "Option argument looks like another option: -s\n"},
        {{"--init=1"}, "Option doesn't take an argument, but a combined argument was supplied: --init\n"},
    };
    for (const auto& [arguments, diagnostic] : cases) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        const auto outcome = runWhirlctl(arguments);
        EXPECT_EQ(outcome.code, 1);
        EXPECT_THAT(outcome.err, HasSubstr(diagnostic));
    }
    // Checked once after all cases: the brake line was not even exported and no bus transfer took
    // place, so no motor was set up at all.
    EXPECT_FALSE(board.gpioExported(414));
    EXPECT_TRUE(board.transactions().empty());
    EXPECT_TRUE(log->all().empty());
}

TEST_F(WhirlCtlTest, ARegisterReadPrintsTheValue)
{
    for (const char* option : {"-R", "--register"}) {
        // Sets the value in the model directly. That does not pass through transfer() and so
        // leaves no event in the log.
        controller->setRegister(0x2A, 0x0BEE);
        const auto outcome = runWhirlctl({option, "2a"});
        // The newline put in front lets the pattern match even if the value is the very first line
        // of the output.
        EXPECT_EQ(outcome.code, 0) << outcome.err;
        // The value stands on a line of its own between the log records.
        EXPECT_THAT("\n" + outcome.out, HasSubstr("\n0xbee\n")) << outcome.out;
    }
    EXPECT_TRUE(log->all().empty()) << "a read writes nothing";
}

TEST_F(WhirlCtlTest, HelpPrintsTheUsageTextAndDoesNothing)
{
    // Help ends parsing at once, also after a parse error.
    const std::vector<std::string> cases[] = {{"-h"}, {"-?"}, {"--help", "-b", "1"}, {"-b", "1", "-x", "-h"}};
    for (const auto& arguments : cases) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        const auto outcome = runWhirlctl(arguments);
        EXPECT_EQ(outcome.code, 0);
        EXPECT_THAT(outcome.out,
                    testing::StartsWith("Usage: whirlctl <options ... >\nOptions:  -s/--speed      "
                                        "SPEED  -- Set motor speed [0-4096] \n"));
        EXPECT_THAT(outcome.out,
                    testing::EndsWith("          -?/-h/--help           -- Print this usage info\n\n"));
        // Sixteen lines of text and the empty one at the end. Any log record or second usage text
        // on standard output would raise the count.
        EXPECT_EQ(std::count(outcome.out.begin(), outcome.out.end(), '\n'), 17);
    }
    EXPECT_FALSE(board.gpioExported(414));
}

TEST(WhirlCtlBoardTest, AMissingMotorEndsWithExitCodeOne)
{
    // A board without devices: creating the motor throws, whirlctl logs the exception and then
    // reports the command as failed. Both records are expected.
    tavdevsim::SimBoard bare;
    tgx::devio::BackendScope scope(bare);
    const auto outcome = runWhirlctl({"-b", "1"});
    EXPECT_EQ(outcome.code, 1);
    EXPECT_THAT(outcome.out, HasSubstr("Caught exception: "));
    EXPECT_THAT(outcome.out, HasSubstr("Some error occured while executing the command"));
}

// Tries all 256 byte values against the rule of 0x00 to 0x0B plus 0x2A. The total of 12 + 1 = 13
// guards against a change made alike in the rule here and in the checked set.
TEST(ValidMotorRegister, TheThirteenControllerRegisters)
{
    int valid = 0;
    for (int address = 0; address < 256; ++address) {
        const bool expected = address <= 0x0B || address == 0x2A;
        EXPECT_EQ(tgx::whirlctl::isValidMotorRegister(static_cast<unsigned char>(address)), expected)
            << address;
        valid += expected;
    }
    EXPECT_EQ(valid, 13);
}

TEST(WhirlCtlScenario, AMotorControllerLineNamesBothDevices)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("motor.scenario");
    // The line names just one device. The expected message starts with ":1:", the line of the
    // scenario file, and shows the form that needs two.
    testsupport::writeFile(path, "motor-controller /dev/spidev32766.0\n");
    tavdevsim::SimBoard board;
    EXPECT_THAT(testsupport::thrownText<std::runtime_error>([&] { tavdevsim::loadScenario(board, path); }),
                HasSubstr(":1: motor-controller <spi device> <rotor-lock device>"));
}

// The program itself on the board of its scenario, as a child whose output goes to a file.
std::pair<int, std::string> runDevsim(std::vector<std::string> arguments)
{
    testsupport::TempDir dir;
    const std::string output = dir.file("output");
    arguments.insert(arguments.begin(), WHIRLCTL_DEVSIM);
    // Both output streams of the child go to the same file, so the tests can search log records
    // and diagnostics in one text.
    const auto outcome =
        testsupport::runInChild([&] { return testsupport::execWithOutput(arguments, output, output); },
                                testsupport::ChildEnding::Own);
    EXPECT_TRUE(outcome.failure.empty()) << outcome.failure;
    // A child that did not exit by itself yields -1, which no expected exit code equals.
    return {outcome.exited ? outcome.exitCode : -1, testsupport::readFile(output)};
}

// Each call starts a new process with a board of its own, so nothing set by one run is left for
// the next: register 2a reads as 0x0 after the motor was driven.
TEST(WhirlCtlDevsimTest, ChildProgramDrivesTheScenarioMotor)
{
    auto [code, output] = runDevsim({"-s", "870", "-d", "CW", "-b", "1"});
    EXPECT_EQ(code, 0) << output;
    EXPECT_THAT(output, HasSubstr("RotorLock initialised speed: 7"));
    EXPECT_THAT(output, Not(HasSubstr("\"ERROR\"")));

    std::tie(code, output) = runDevsim({"-R", "2a"});
    EXPECT_EQ(code, 0) << output;
    EXPECT_THAT("\n" + output, HasSubstr("\n0x0\n"));

    // The speed that the motor turns down in the table of cases above must fail in the real
    // program too.
    std::tie(code, output) = runDevsim({"-s", "2000"});
    EXPECT_EQ(code, 1) << output;
    EXPECT_THAT(output, HasSubstr("Some error occured while executing the command"));
}

} // namespace
