/*
 * Drives real worker threads and checks job order, the answer for throwing jobs, the draining done
 * by stop() and the texts of failed checks. Waiting jobs and a gate fix the moment at which counts
 * are read, so the tests need no sleeps. Log output is checked by capturing stdout around the
 * logger's pending messages.
 */
#include "jobworker/JobWorker.h"
#include "tavrinolog/TavrinoLogger.h"
#include "tavutil/TavUtil.h"

#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

using testsupport::thrownText;
using tgx::JobWorker;

namespace {

class JobWorkerTest : public testing::Test
{
protected:
    // Workers keep a reference to it; as a fixture member it outlives the workers local to each
    // test.
    tgx::TavrinoLogger logger{"jobworker-test"};
};

TEST_F(JobWorkerTest, JobsRunInOrderOnTheNamedThread)
{
    // The name has 19 characters, while a Linux thread name holds 15, so the jobs are expected to
    // see "AVeryLongWorker".
    JobWorker worker(logger, "AVeryLongWorkerName");
    std::mutex mutex;
    std::vector<std::string> seen;
    for (int i = 0; i < 5; ++i) {
        // The index is captured by value because the job may run after the loop has moved on.
        worker.add(false, JobWorker::Job{[&, i] {
                                             std::lock_guard<std::mutex> lock(mutex);
                                             seen.push_back(std::to_string(i) +
                                                            tgx::TavUtil::getCurrentThreadName());
                                         },
                                         nullptr});
    }
    // Acts as a barrier: jobs run in order, so its answer means the five before it are done and
    // seen can be read without the mutex. It is itself the sixth job counted.
    EXPECT_TRUE(worker.add(true, JobWorker::Job{[] {}, nullptr}));
    EXPECT_EQ(6u, worker.jobsDone());
    EXPECT_EQ(0u, worker.backlog());
    ASSERT_EQ(5u, seen.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(std::to_string(i) + "AVeryLongWorker", seen[i]);
    }
}

TEST_F(JobWorkerTest, AThrowingJobAnswersFalseAndTheWorkerGoesOn)
{
    JobWorker worker(logger, "Thrower");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(worker.add(true, JobWorker::Job{[] { throw std::runtime_error("bad job"); }, nullptr}));
    // An int is no std::exception, so this job takes the worker's catch-all branch.
    EXPECT_FALSE(worker.add(true, JobWorker::Job{[] { throw 42; }, nullptr}));
    EXPECT_TRUE(worker.add(true, JobWorker::Job{[] {}, nullptr}));
    logger.processPendingMessages();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("\"C\":\"WARN\""));
    EXPECT_NE(std::string::npos, out.find("\"F\":\"jobWorkerThread\", \"M\":\"Caught exception: bad job\""));
    EXPECT_NE(std::string::npos, out.find("\"M\":\"Caught unknown exception\""));
    EXPECT_NE(std::string::npos, out.find("\"THR\":\"Thrower\""));
}

TEST_F(JobWorkerTest, StopRunsWhatWasQueuedAndEndsTheWorker)
{
    JobWorker worker(logger, "Stopper");
    testsupport::Gate gate;
    int ran = 0;
    worker.add(false, JobWorker::Job{[&gate] { gate.wait(); }, nullptr});
    // Once the worker is inside the gate job, that job has left the queue, so the backlog is
    // exactly the five added next.
    gate.waitEntered();
    for (int i = 0; i < 5; ++i) {
        worker.add(false, JobWorker::Job{[&ran] { ++ran; }, nullptr});
    }
    EXPECT_EQ(5u, worker.backlog());
    // stop() blocks until the queue has drained, which needs the gate open, so another thread
    // opens it.
    std::thread opener([&gate] { gate.open(); });
    worker.stop();
    opener.join();
    EXPECT_EQ(5, ran);
    // 57 and 69 are the numbers JobWorker passes to its check in stop() and add(); they tell which
    // call was refused.
    EXPECT_EQ("Failed assertion: 'running()' @[src/lib/jobworker/JobWorker:57]",
              thrownText<std::logic_error>([&] { worker.stop(); }));
    EXPECT_EQ("Failed assertion: 'running()' @[src/lib/jobworker/JobWorker:69]",
              thrownText<std::logic_error>([&] {
                  worker.add(false, JobWorker::Job{[] {}, nullptr});
              }));
    // Destroying a stopped worker logs the failed check.
    testing::internal::CaptureStdout();
    {
        JobWorker other(logger, "Twice");
        other.stop();
    }
    logger.processPendingMessages();
    // The slashes of the path are escaped in the log line, unlike in the exception text above.
    EXPECT_NE(std::string::npos,
              testing::internal::GetCapturedStdout().find(
                  "\"F\":\"~JobWorker\", \"M\":\"Caught exception: Failed assertion: 'running()' "
                  "@[src\\/lib\\/jobworker\\/JobWorker:57]\""));
}

TEST_F(JobWorkerTest, AnIdleWorkerStopsPromptly)
{
    JobWorker worker(logger, "Idle");
    worker.stop();
    // The one job is the one stop() queues to clear the running flag.
    EXPECT_EQ(1u, worker.jobsDone());
}

} // namespace
