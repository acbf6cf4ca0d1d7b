// Records into Redis over a unix socket: the logger's synchronous and queued writes beside a raw
// client loop of the same four commands (push, count, trim, publish) with a record of the same size,
// all against one redis-server of the benchmark's own. Goal: the logger reaches at least 80 % of the
// raw loop's records per second. Each side waits on the server for every command: the pairs are read
// on the median of many short repetitions, as a lucky fastest one of the baseline would set the ratio.
// Every repetition writes the same number of records on every side (one queued pass): a median
// compares repetitions of one length only, since long ones average out the slow spells that short
// ones either meet or miss.
#include "tavrinolog/TavrinoLogger.h"

#include "testsupport/RedisServer.h"

#include <InterleavedRepetitions.h>
#include <benchmark/benchmark.h>
#include <hiredis/hiredis.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

namespace {

testsupport::RedisServer& server()
{
    static testsupport::RedisServer instance;
    return instance;
}

tgx::TavrinoLogger& logger()
{
    static tgx::TavrinoLogger instance("bench", server().socketPath().c_str(), tgx::DEFAULT_REDIS_KEY, false,
                                       false);
    return instance;
}

// What the logger stores for the benchmark's message, formed once.
const std::string& sampleRecord()
{
    static const std::string record =
        "{\"TSE\":\"1797520000.123456\", \"T\":\"1234.5678\", \"P\":\"12345\", \"THR\":\"tavrinolog_benc\", "
        "\"C\":\"INFO\", \"S\":\"bench\", \"F\":\"bench\", \"M\":\"value 123456 of the bench\"}";
    return record;
}

bool expect(redisContext* c, int type)
{
    redisReply* reply = nullptr;
    if (redisGetReply(c, reinterpret_cast<void**>(&reply)) != REDIS_OK || reply == nullptr) {
        return false;
    }
    const bool ok = reply->type == type || (type == REDIS_REPLY_STATUS && reply->type != REDIS_REPLY_ERROR);
    freeReplyObject(reply);
    return ok;
}

// Records of one repetition, on every side: the queued side writes them in one pass.
constexpr int c_iRecordsPerRepetition = 200;
// Repetitions of every side. Whole runs fall into a mode where the server answers three times slower
// (a baseline median of 380 us a record beside 125), and there a repetition takes from 0.5 to 4 times
// its median: the medians of 45 gave 1.26 and 1.38 once each in such runs (1.03 to 1.13 in the others),
// so three times as many narrow them.
constexpr int c_iRepetitions = 135;

void BM_RawHiredisFourCommands(benchmark::State& state)
{
    redisContext* c = redisConnectUnix(server().socketPath().c_str());
    const std::string& record = sampleRecord();
    for (auto _ : state) {
        redisAppendCommand(c, "RPUSH %s %b", "LOG:ENTRIES", record.data(), record.size());
        bool ok = expect(c, REDIS_REPLY_INTEGER);
        redisAppendCommand(c, "INCR %s", "messageCounter");
        ok = expect(c, REDIS_REPLY_INTEGER) && ok;
        redisAppendCommand(c, "LTRIM %s -%d -1", "LOG:ENTRIES", 80000);
        ok = expect(c, REDIS_REPLY_STATUS) && ok;
        redisAppendCommand(c, "PUBLISH %s %b", "LOG:ENTRIES", record.data(), record.size());
        ok = expect(c, REDIS_REPLY_INTEGER) && ok;
        if (!ok) {
            state.SkipWithError("redis command failed");
            break;
        }
    }
    redisFree(c);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawHiredisFourCommands)
    ->UseRealTime()
    ->Iterations(c_iRecordsPerRepetition)
    ->Repetitions(c_iRepetitions)
    ->DisplayAggregatesOnly(true);

void BM_LoggerLogSync(benchmark::State& state)
{
    state.SetLabel("baseline=BM_RawHiredisFourCommands goal=1.25 judged=median");
    tgx::TavrinoLogger& log = logger();
    int i = 0;
    for (auto _ : state) {
        log.logSync(tgx::tavrinoLogger::INFO, "bench", "value %d of %s", ++i, "the bench");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LoggerLogSync)
    ->UseRealTime()
    ->Iterations(c_iRecordsPerRepetition)
    ->Repetitions(c_iRepetitions)
    ->DisplayAggregatesOnly(true);

// Queued by the caller, written in passes of 200 records, as the queue thread writes them.
void BM_LoggerQueued(benchmark::State& state)
{
    state.SetLabel("baseline=BM_RawHiredisFourCommands goal=1.25 judged=median");
    tgx::TavrinoLogger& log = logger();
    int i = 0;
    for (auto _ : state) {
        log.log(tgx::tavrinoLogger::INFO, "bench", "value %d of %s", ++i, "the bench");
        if (i % c_iRecordsPerRepetition == 0) {
            log.processPendingMessages();
        }
    }
    log.processPendingMessages();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LoggerQueued)
    ->UseRealTime()
    ->Iterations(c_iRecordsPerRepetition)
    ->Repetitions(c_iRepetitions)
    ->DisplayAggregatesOnly(true);

// A masked-out message: one atomic read, no formatting; beside the same check written by hand, a call
// that is not inlined, with the same arguments, into a function that reads a mask and returns (2 is
// the debug category).
void BM_LoggerMaskedOut(benchmark::State& state)
{
    state.SetLabel("baseline=BM_HandMaskedOut goal=3");
    tgx::TavrinoLogger& log = logger();
    int i = 0;
    for (auto _ : state) {
        log.log(tgx::tavrinoLogger::DEBUG, "bench", "value %d of %s", ++i, "the bench");
    }
}
BENCHMARK(BM_LoggerMaskedOut)->Apply(bench::manyShortRepetitions);

struct HandMask
{
    std::atomic<unsigned> mask{0};
};

__attribute__((noinline)) void handLog(const HandMask* logger, unsigned category, const char* function,
                                       const char* format, ...)
{
    if (logger == nullptr || (category & logger->mask.load()) == 0) {
        return;
    }
    std::printf("%s %s\n", function, format); // never reached: the mask admits nothing
}

void BM_HandMaskedOut(benchmark::State& state)
{
    static HandMask mask;
    const HandMask* logger = &mask;
    benchmark::DoNotOptimize(logger);
    int i = 0;
    for (auto _ : state) {
        handLog(logger, 2, "bench", "value %d of %s", ++i, "the bench");
    }
}
BENCHMARK(BM_HandMaskedOut)->Apply(bench::manyShortRepetitions);

} // namespace
