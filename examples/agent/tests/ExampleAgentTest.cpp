// Runs the example agent as the run command does, against mosquitto brokers of the test's own, and
// checks the road of the data from the outside: the console, the summary, an independent
// mosquitto_sub and a mosquitto_pub command.

#include "Broker.h"
#include "Child.h"

#include <arvolt/testsupport/TempDir.h>
#include <arvolt/testsupport/WaitUntil.h>

#include <Poco/File.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <fstream>
// GCC 12 with -fsanitize=address warns of a maybe-uninitialized std::function inside libstdc++'s
// regex compiler (_Compiler::_M_assertion), a known false positive (GCC bug 105616).
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#pragma GCC diagnostic pop
#include <set>
#include <string>
#include <vector>

namespace {

using arvolt::testsupport::defaultDeadline;
using arvolt::testsupport::TempDir;
using arvolt::testsupport::waitUntil;
using example_test::Broker;
using example_test::Child;
using example_test::programOnPath;

// One derived sample as the broker passed it on.
struct Derived
{
    // Names the agent run that made the sample. Within one run it stays the same, and the test
    // with two runs splits the records by it.
    std::string run;
    // Position within its run, counted from 1; a new run starts again at 1, so a number identifies
    // a sample only together with run.
    int number = 0;
    double celsius = 0;
    double fahrenheit = 0;
    // True for 19 to 25 degrees Celsius with both ends included, as expectDerivedInOrder works it
    // out again.
    bool inRange = false;
};

// Turns the subscriber's output lines into samples, in the order of arrival and with repeats kept.
// Each line has to be a JSON object with all five fields; otherwise Poco throws and the test fails
// with that exception.
std::vector<Derived> derivedOf(std::vector<std::string> const& payloads)
{
    std::vector<Derived> derived;
    for (auto const& payload : payloads) {
        Poco::JSON::Parser parser;
        auto const object = parser.parse(payload).extract<Poco::JSON::Object::Ptr>();
        Derived d;
        d.run = object->getValue<std::string>("Run");
        d.number = object->getValue<int>("Number");
        d.celsius = object->getValue<double>("Celsius");
        d.fahrenheit = object->getValue<double>("Fahrenheit");
        d.inRange = object->getValue<bool>("InRange");
        derived.push_back(d);
    }
    return derived;
}

// Repeats fall together in the set, so a record delivered twice counts once when receivedAll
// compares the size with the total.
std::set<int> numbersOf(std::vector<Derived> const& derived)
{
    std::set<int> numbers;
    for (auto const& d : derived) {
        numbers.insert(d.number);
    }
    return numbers;
}

// In order without a gap: a record comes only after every record before it; a repeat of one already
// seen is allowed (delivery is at least once). Every record is the workflow's work on its reading.
void expectDerivedInOrder(std::vector<Derived> const& derived, int total)
{
    // Highest number seen so far; starting at 0 it makes the first record #1. The numbers 1, 2, 2,
    // 3 pass, and so do 1, 2, 1, 2, 3, but 1, 3 fails at the second position because 3 is more
    // than 1 + 1.
    int highest = 0;
    for (std::size_t i = 0; i < derived.size(); ++i) {
        Derived const& d = derived[i];
        // An ASSERT in a helper leaves the helper and not the test that called it, so the test
        // still runs on to its end after a gap.
        ASSERT_LE(d.number, highest + 1) << "gap before position " << i;
        highest = std::max(highest, d.number);
        EXPECT_EQ(d.run, derived.front().run);
        // The workflow's conversion done again on the test's side: 20 degrees Celsius must have
        // become 68 Fahrenheit. The tolerance leaves room for rounding on the way through the JSON
        // text.
        EXPECT_NEAR(d.fahrenheit, d.celsius * 9 / 5 + 32, 1e-9) << "#" << d.number;
        EXPECT_EQ(d.inRange, d.celsius >= 19 && d.celsius <= 25) << "#" << d.number;
    }
    // The loop finds gaps but not a missing tail: 1, 2, 3 with a total of 4 fails only here. With
    // no records at all the check passes just for a total of 0.
    EXPECT_EQ(highest, total);
}

// A value of the agent's summary; -1 when it is missing.
long summaryValue(std::vector<std::string> const& lines, std::string const& key)
{
    // Matches a whole line of two spaces, the key, a colon and a number, with an optional unit: "
    // start-up: 120 ms" gives 120. The key goes into the pattern unescaped, so it must hold no
    // characters with a meaning in a regex.
    std::regex const pattern("^  " + key + ": (\\d+)( kB.*| ms)?$");
    std::smatch match;
    for (auto const& line : lines) {
        if (std::regex_match(line, match, pattern)) {
            return std::stol(match[1]);
        }
    }
    // The pattern takes digits without a sign, so -1 cannot be a printed value. That is why a
    // check for at least 0 is enough to prove that the line is there.
    return -1;
}

// Counts lines and not occurrences: a line that holds the part twice adds one. The part may stand
// anywhere in the line.
std::size_t countLines(std::vector<std::string> const& lines, std::string const& part)
{
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](std::string const& line) {
        return line.find(part) != std::string::npos;
    }));
}

// The summary of a run that ended with the broker there: every reading was turned into a derived
// sample and stored, and every stored record was published and delivered.
void expectConsistentSummary(std::vector<std::string> const& lines)
{
    // The number of readings is the measure for the other values, so it must be above zero first;
    // a run that did nothing would otherwise agree with itself.
    long const pushed = summaryValue(lines, "readings pushed");
    EXPECT_GT(pushed, 0);
    EXPECT_EQ(summaryValue(lines, "derived samples stored"), pushed);
    EXPECT_EQ(summaryValue(lines, "stored records delivered"), pushed);
    // May be higher than pushed, because delivery at least once allows a record to be published
    // and acknowledged again.
    EXPECT_GE(summaryValue(lines, "publishes acknowledged"), pushed);
    EXPECT_EQ(summaryValue(lines, "still stored"), 0);
    // Holds only for a home folder in which no earlier run left records. The second agent of the
    // next-run test therefore checks its values one by one instead of calling this helper.
    EXPECT_EQ(summaryValue(lines, "delivered from earlier runs"), 0);
    EXPECT_GT(summaryValue(lines, "resident memory"), 0);
    // Any number will do, even 0 ms; what this rules out is the -1 of a missing line.
    EXPECT_GE(summaryValue(lines, "start-up"), 0);
}

// The broker's process started by the launcher, from its "Broker: mosquitto (pid N)" line; 0 when absent.
int launchedBrokerPid(std::vector<std::string> const& lines)
{
    // Open at the end, and searched rather than matched, so more text may follow the port. For a
    // broker given with --broker the line has no pid part, which leads to the 0 below.
    std::regex const pattern("^Broker: mosquitto \\(pid (\\d+)\\) on 127\\.0\\.0\\.1:\\d+");
    std::smatch match;
    for (auto const& line : lines) {
        if (std::regex_search(line, match, pattern)) {
            return std::stoi(match[1]);
        }
    }
    return 0;
}

bool processGone(int pid)
{
    // Signal 0 delivers nothing and just asks whether the process exists. ESRCH is the one answer
    // that means gone; another error, such as a refused permission, still means that it exists. A
    // process that has ended but was not yet waited for by its parent also counts as existing.
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// "Derived sample: ... N waiting in the store" with N at least that many.
std::function<bool(std::string const&)> waitingAtLeast(int count)
{
    // The count is captured by value because the returned function outlives this call.
    return [count](std::string const& line) {
        std::smatch match;
        // Static, so the pattern is compiled once and not for every console line tested. With a
        // count of 3, a line ending in "; stored, 4 waiting in the store" satisfies it and one
        // with 2 does not.
        static std::regex const pattern("^Derived sample: #\\d+ .*; stored, (\\d+) waiting in the store$");
        // The match must come first: without one, match[1] is empty and stoi would throw.
        return std::regex_match(line, match, pattern) && std::stoi(match[1]) >= count;
    };
}

// GoogleTest makes a new fixture object for every test, so no test sees the folder member of
// another. Agents started within one test share the same home folder and so the same store, which
// the next-run test needs to hand records from its first agent to its second.
class ExampleAgentTest : public ::testing::Test
{
protected:
    // Given to the agent and the launcher alike, so that the store and the log land below the
    // test's own folder, where logLines looks for them.
    Child::Env env() const { return {{"ARVOLT_EXAMPLE_HOME", dir.path("home")}}; }

    // Returns as soon as the process is started, not when the agent is connected; callers wait for
    // a console line before they rely on it. The extra options come after the INI file and the
    // broker's address. Child can be neither copied nor moved, hence the pointer.
    std::unique_ptr<Child> startAgent(Broker const& broker, std::vector<std::string> extra = {}) const
    {
        std::vector<std::string> args{EXAMPLE_INI, "--broker", broker.address()};
        args.insert(args.end(), extra.begin(), extra.end());
        return std::make_unique<Child>(AGENT_EXAMPLE, args, env());
    }

    // A mosquitto_sub on the derived topic, each payload one line; durable keeps its session on the
    // broker while it is away.
    std::unique_ptr<Child> subscribe(Broker const& broker, std::string const& clientId, bool durable) const
    {
        // Quality of service 1 asks for delivery at least once, so repeats are possible but losses
        // are not expected. The client id is fixed by the caller because both the wait below and a
        // kept session go by it.
        std::vector<std::string> args{"-h", "127.0.0.1",       "-p", std::to_string(broker.port()),
                                      "-t", "example/derived", "-q", "1",
                                      "-i", clientId};
        if (durable) {
            // Turns off mosquitto_sub's clean session, so the broker holds the subscription and
            // queues messages for this client id while it is disconnected.
            args.push_back("-c");
        }
        auto subscriber = std::make_unique<Child>(programOnPath("mosquitto_sub"), args);
        // Without this wait an agent started next could publish its first records before anyone
        // listens, and the subscriber would miss #1. It is an EXPECT because ASSERT cannot be used
        // in a function that returns a value.
        EXPECT_TRUE(broker.waitForSubscription(clientId));
        return subscriber;
    }

    // Until the agent has seen the derived topic's records up to that many, without a gap.
    static bool receivedAll(Child const& subscriber, long total)
    {
        // Numbers start at 1, so as many different numbers as the total, with the total as the
        // highest, means that none is missing. For a total of 3 the set 1, 2, 4 has the right size
        // but is refused for its highest number. An empty set fits a total of 0.
        auto const numbers = numbersOf(derivedOf(subscriber.lines()));
        return static_cast<long>(numbers.size()) == total && (numbers.empty() || *numbers.rbegin() == total);
    }

    // The text is placed between the quotes as it is, so it must hold no quote, backslash or line
    // break, or the payload would no longer be valid JSON.
    void publishCommand(Broker const& broker, std::string const& text) const
    {
        publishPayload(broker, "{\"Text\":\"" + text + "\"}");
    }

    // Takes the payload raw, so a test can also send something that is not JSON. With quality of
    // service 1 mosquitto_pub ends after the broker has acknowledged the message, so exit code 0
    // means that the broker has it, not that the agent has seen it.
    void publishPayload(Broker const& broker, std::string const& payload) const
    {
        Child publisher(programOnPath("mosquitto_pub"),
                        {"-h", "127.0.0.1", "-p", std::to_string(broker.port()), "-t", "example/command",
                         "-q", "1", "-m", payload});
        ASSERT_EQ(publisher.waitForExit(defaultDeadline), 0) << publisher.output();
    }

    // The agent's log file in its home folder, one entry a line.
    std::vector<std::string> logLines() const
    {
        // A log file that does not exist gives no lines instead of an error, and a count on it is
        // then 0. The tests read it after the agent has ended, when its last entries are written.
        std::ifstream file(dir.path("home/example-agent.log"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    // Belongs to the fixture and so outlives the brokers and child processes, which are locals of
    // the test bodies and still use folders below it.
    TempDir dir;
};

// The subscriber is there before the agent starts, so it can see the run from #1 on. After the
// agent has ended, its own summary says how many records to expect there.
TEST_F(ExampleAgentTest, TheSummaryAgreesWithAnIndependentSubscriberAndACommandReachesItsStream)
{
    Broker broker(dir.path("broker"));
    auto subscriber = subscribe(broker, "example-test-watcher", false);
    auto agent = startAgent(broker);
    // The comma after the number keeps #30 or #31 from passing for #3.
    ASSERT_TRUE(agent->waitForLine("Stored record delivered: #3,", defaultDeadline)) << agent->output();

    // The connector subscribes the command topic once it is connected; a command that came before
    // found no subscriber, so it is sent again until one arrives.
    bool received = false;
    // At most 30 commands, each followed by up to one second of waiting. The loop ends with the
    // first one seen, and the number in the text tells the attempts apart on the console.
    for (int attempt = 1; attempt <= 30 && !received; ++attempt) {
        publishCommand(broker, "hello " + std::to_string(attempt));
        received = agent->waitForLine("Command received: hello ", std::chrono::milliseconds(1000));
    }
    ASSERT_TRUE(received) << agent->output();
    // A payload that is not JSON is refused with one console line; the agent goes on.
    publishPayload(broker, "not json");
    ASSERT_TRUE(agent->waitForLine("Command refused: ", defaultDeadline)) << agent->output();

    agent->signal(SIGTERM);
    ASSERT_EQ(agent->waitForExit(defaultDeadline), 0) << agent->output();
    auto const lines = agent->lines();
    expectConsistentSummary(lines);
    // Compared with the console and not with the number of attempts, since the early commands may
    // have reached nobody. The refused payload is in neither count.
    EXPECT_EQ(summaryValue(lines, "commands received"),
              static_cast<long>(countLines(lines, "Command received: hello ")));
    EXPECT_EQ(countLines(lines, "Agent state: 1 (running)"), 1u);
    EXPECT_EQ(countLines(lines, "Agent state: 0 (not running)"), 1u);
    auto const log = logLines();
    EXPECT_EQ(countLines(log, "Shutting down Veltrio done."), 1u);
    EXPECT_EQ(countLines(log, "Workflow loaded: arvolt.example.workflows"), 1u);
    EXPECT_EQ(countLines(lines, "Workflow loaded: "), 0u) << "the log goes to its file only";
    EXPECT_EQ(countLines(lines,
                         "Services started: Engine (TaskWeaver), WorkflowLoader (ScriptLoader), "
                         "Load (LoadGauge), Heartbeat (PulseCast), Vault (StreamVault), Link (BrokerLink), "
                         "LoadTicker (Ticker), HeartbeatTicker (Ticker)"),
              1u);
    EXPECT_EQ(countLines(lines, "Watch the data:  mosquitto_sub -h 127.0.0.1 -p " +
                                    std::to_string(broker.port()) + " -t 'example/#' -v"),
              1u);

    long const delivered = summaryValue(lines, "stored records delivered");
    // The agent has ended here, but the subscriber is a process of its own and may still be
    // printing, so its lines are polled until the count fits.
    ASSERT_TRUE(waitUntil([&] { return receivedAll(*subscriber, delivered); })) << subscriber->output();
    expectDerivedInOrder(derivedOf(subscriber->lines()), static_cast<int>(delivered));
}

// The subscriber is durable because the broker's stop cuts it off too; the session kept for its
// client id lets it go on where it was after the restart.
TEST_F(ExampleAgentTest, RecordsWaitInTheStoreWhileTheBrokerIsAwayAndAllComeOutInOrderAfterItsRestart)
{
    Broker broker(dir.path("broker"));
    auto subscriber = subscribe(broker, "example-test-durable", true);
    auto agent = startAgent(broker);
    // Two deliveries prove that the agent was connected, so that stopping the broker is a real
    // change of the connection and not a failed first attempt.
    ASSERT_TRUE(agent->waitForLine("Stored record delivered: #2,", defaultDeadline)) << agent->output();

    broker.stop();
    ASSERT_TRUE(agent->waitForLine(waitingAtLeast(3), defaultDeadline)) << agent->output();
    // Marks where the console stood before the restart. Taken after broker.start(), it could
    // already include deliveries that belong to the part checked below.
    std::size_t const whileAway = agent->lines().size();
    broker.start();
    ASSERT_TRUE(agent->waitForLine(
        [](std::string const& line) {
            return line.rfind("Stored record delivered: #", 0) == 0 &&
                   line.find(", 0 waiting in the store") != std::string::npos;
        },
        defaultDeadline))
        << agent->output();

    agent->signal(SIGTERM);
    ASSERT_EQ(agent->waitForExit(defaultDeadline), 0) << agent->output();
    auto const lines = agent->lines();
    expectConsistentSummary(lines);
    // The records made while the broker was away were delivered after it came back.
    std::vector<std::string> const later(lines.begin() + static_cast<long>(whileAway), lines.end());
    // Three because the wait above saw at least three records in the store while the broker was
    // down; more may have been added until it was back.
    EXPECT_GE(countLines(later, "Stored record delivered: #"), 3u);
    // Each change of the connection told once; what fails on each tick goes to the log file.
    EXPECT_EQ(countLines(lines, "broker unreachable, records kept in the vault"), 1u) << agent->output();
    // Requires the whole line, with any number of records: how many had gathered by then depends
    // on timing.
    std::regex const again("^connected again, ([0-9]+) records to deliver$");
    long const reported = std::count_if(
        lines.begin(), lines.end(), [&](std::string const& line) { return std::regex_match(line, again); });
    EXPECT_EQ(reported, 1) << agent->output();
    EXPECT_EQ(countLines(lines, "Error in executor"), 0u) << agent->output();

    long const delivered = summaryValue(lines, "stored records delivered");
    ASSERT_TRUE(waitUntil([&] { return receivedAll(*subscriber, delivered); })) << subscriber->output();
    expectDerivedInOrder(derivedOf(subscriber->lines()), static_cast<int>(delivered));
}

// Both agents use the same home folder, so the second finds the store of the first. The broker is
// created and stopped at once to have an address at which nothing answers during the first run,
// and started again for the second.
TEST_F(ExampleAgentTest, WhatARunWithoutBrokerLeftInTheStoreGoesOutFirstInTheNextRun)
{
    Broker broker(dir.path("broker"));
    broker.stop();
    auto first = startAgent(broker, {"--seconds", "1"});
    ASSERT_EQ(first->waitForExit(defaultDeadline), 0) << first->output();
    auto const firstLines = first->lines();
    // With no broker nothing can leave the store, so what is still stored must equal what was
    // stored in that run and the delivered count must be 0.
    long const left = summaryValue(firstLines, "still stored");
    EXPECT_GT(left, 0) << first->output();
    EXPECT_EQ(summaryValue(firstLines, "derived samples stored"), left);
    EXPECT_EQ(summaryValue(firstLines, "stored records delivered"), 0);
    EXPECT_EQ(countLines(firstLines, "Not every record reached the broker; what is left stays in "
                                     "example-agent/vault.db and goes out in the next run."),
              1u);

    broker.start();
    // Subscribed before the second agent starts, since the records of the first run are expected
    // to go out first.
    auto subscriber = subscribe(broker, "example-test-next-run", false);
    auto second = startAgent(broker);
    ASSERT_TRUE(second->waitForLine("Stored record delivered: #2,", defaultDeadline)) << second->output();
    second->signal(SIGTERM);
    ASSERT_EQ(second->waitForExit(defaultDeadline), 0) << second->output();
    auto const lines = second->lines();
    // Counted apart from "stored records delivered", which covers the second run's own records.
    // With 4 left over and 3 delivered, the subscriber is to get 7.
    EXPECT_EQ(summaryValue(lines, "delivered from earlier runs"), left);
    EXPECT_EQ(countLines(lines, "of an earlier run, kept in the store since then"),
              static_cast<std::size_t>(left));

    long const delivered = summaryValue(lines, "stored records delivered");
    ASSERT_TRUE(waitUntil([&] {
        return derivedOf(subscriber->lines()).size() >= static_cast<std::size_t>(left + delivered);
    })) << subscriber->output();
    auto const derived = derivedOf(subscriber->lines());
    // The order of arrival is cut where the run first changes. If the runs were mixed, the second
    // part would hold records of both and fail the check that all have the same run. If no second
    // run is found, that part is empty and fails on its total.
    auto const firstOfNext = std::find_if(derived.begin(), derived.end(),
                                          [&](Derived const& d) { return d.run != derived.front().run; });
    std::vector<Derived> const earlier(derived.begin(), firstOfNext);
    std::vector<Derived> const next(firstOfNext, derived.end());
    expectDerivedInOrder(earlier, static_cast<int>(left));
    expectDerivedInOrder(next, static_cast<int>(delivered));
}

TEST_F(ExampleAgentTest, TheLauncherRunsItsOwnBrokerForTheSecondsAskedAndStopsIt)
{
    // The launcher gets the agent's program first and passes through the options after it. No
    // broker is named, so it has to bring its own, and with --seconds it ends without a signal.
    Child launcher(EXAMPLE_LAUNCH, {AGENT_EXAMPLE, "--seconds", "3"}, env());
    ASSERT_EQ(launcher.waitForExit(defaultDeadline), 0) << launcher.output();
    auto const lines = launcher.lines();
    int const brokerPid = launchedBrokerPid(lines);
    ASSERT_GT(brokerPid, 0) << launcher.output();
    // The launcher has already ended here, so its broker must be gone by then and not some time
    // later.
    EXPECT_TRUE(processGone(brokerPid));
    EXPECT_EQ(countLines(lines, "3 seconds passed, shutting down."), 1u);
    EXPECT_EQ(countLines(lines, "Broker stopped (pid " + std::to_string(brokerPid) + ")."), 1u);
    expectConsistentSummary(lines);
}

TEST_F(ExampleAgentTest, TheLauncherUsesAGivenBrokerAndStartsNone)
{
    Broker broker(dir.path("broker"));
    Child launcher(EXAMPLE_LAUNCH, {AGENT_EXAMPLE, "--broker", broker.address(), "--seconds", "1"}, env());
    ASSERT_EQ(launcher.waitForExit(defaultDeadline), 0) << launcher.output();
    auto const lines = launcher.lines();
    EXPECT_EQ(launchedBrokerPid(lines), 0) << launcher.output();
    EXPECT_EQ(countLines(lines, "Broker: " + broker.address()), 1u);
    // The folder of the launcher's own broker must not even be created; together with the missing
    // pid line this shows that none was started.
    EXPECT_FALSE(Poco::File(dir.path("home/example-broker")).exists());
    expectConsistentSummary(lines);
}

TEST_F(ExampleAgentTest, SigtermStopsTheLaunchedAgentAndItsBroker)
{
    Child launcher(EXAMPLE_LAUNCH, {AGENT_EXAMPLE}, env());
    ASSERT_TRUE(launcher.waitForLine("Stored record delivered: #2,", defaultDeadline)) << launcher.output();
    // Read while the launcher still runs, so the pid belongs to the broker that was serving the
    // agent when the signal was sent.
    int const brokerPid = launchedBrokerPid(launcher.lines());
    ASSERT_GT(brokerPid, 0);

    // Goes to the launcher, yet the checks below also want the agent's orderly end: its state
    // line, its complete summary and the last entry of its log. 15 in the console line is SIGTERM.
    launcher.signal(SIGTERM);
    ASSERT_EQ(launcher.waitForExit(defaultDeadline), 0) << launcher.output();
    auto const lines = launcher.lines();
    EXPECT_TRUE(processGone(brokerPid));
    EXPECT_EQ(countLines(lines, "Signal 15 received, shutting down."), 1u);
    EXPECT_EQ(countLines(lines, "Agent state: 0 (not running)"), 1u);
    EXPECT_EQ(countLines(logLines(), "Shutting down Veltrio done."), 1u);
    expectConsistentSummary(lines);
}

TEST_F(ExampleAgentTest, HelpAndBadOptions)
{
    Child help(EXAMPLE_LAUNCH, {AGENT_EXAMPLE, "--help"}, env());
    ASSERT_EQ(help.waitForExit(defaultDeadline), 0);
    // Looks for the parts that matter in the help text, so its other wording can change without
    // breaking the test.
    for (char const* part : {"--broker HOST:PORT", "starts none", "--seconds N", "own mosquitto"}) {
        EXPECT_NE(help.output().find(part), std::string::npos) << part << "\n" << help.output();
    }

    struct Case
    {
        std::vector<std::string> args;
        // Must appear in the output of the refused program, next to the usage text.
        char const* reason;
    };
    // These go to the agent itself, so the INI file comes first. 70000 is above the highest port,
    // 65535. The address with quotes and angle brackets has a colon and a valid port, so it can be
    // refused only for its host part. The last case leaves out even the INI file.
    Case const cases[] = {
        {{EXAMPLE_INI, "--broker", "127.0.0.1"}, "--broker wants HOST:PORT"},
        {{EXAMPLE_INI, "--broker", "127.0.0.1:70000"}, "--broker wants HOST:PORT"},
        {{EXAMPLE_INI, "--broker", "a\"/><x y=\":1883"}, "--broker wants HOST:PORT"},
        {{EXAMPLE_INI, "--seconds", "0"}, "--seconds wants a whole number"},
        {{EXAMPLE_INI, "--seconds", "2x"}, "--seconds wants a whole number"},
        {{EXAMPLE_INI, "--seconds"}, "--seconds needs a value"},
        {{EXAMPLE_INI, "--fast"}, "unknown option --fast"},
        {{}, "the bootstrap INI file is missing"},
    };
    // No broker runs in this test: the options have to be refused, with exit code 2, before one is
    // needed.
    for (auto const& c : cases) {
        Child program(AGENT_EXAMPLE, c.args, env());
        EXPECT_EQ(program.waitForExit(defaultDeadline), 2) << c.reason;
        EXPECT_NE(program.output().find(c.reason), std::string::npos) << program.output();
        EXPECT_NE(program.output().find("usage: "), std::string::npos) << program.output();
    }
}

} // namespace
