// Pushes numbered records into a buffered stream on a SQLite-backed caching storage and reports
// each number once the flush that wrote it returned ("c <n>" on the commit log), or that the
// flush failed ("f <n>", a full disk: the records stay queued for the next flush), after its first
// number ("s <n>") on both logs; its subscriber writes every delivery ("d <n>") to the delivery log
// once its work on it has ended. Both logs are written with plain write(2), so what was written
// survives a SIGKILL.
//
// A pause after each delivery (microseconds) makes the subscriber lag behind the pushes, so a
// backlog builds up in the store across kills. A flush count above 0 makes the child kill itself
// right after that flush, before it reports it: the flush is stored but the parent never learns.
//
// Usage: streamvault_kill_child <database> <delivery log> <commit log> <first> <last> <pause> <flushes>
#include "BufferedStream.h"
#include "CachingStreamStorage.h"
#include "SqliteStorage.h"
#include "TaskDescriptor.h"

#include <arvolt/streamcore/BaseType.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/SubscriptionRules.h>

#include <Poco/Data/SQLite/Connector.h>
#include <Poco/Delegate.h>
#include <Poco/Logger.h>

#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {

constexpr int flushEvery = 7;

void writeLine(int fd, char tag, long n)
{
    std::string const line = std::string(1, tag) + " " + std::to_string(n) + "\n";
    if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        std::abort();
}

class DeliveryLog
{
public:
    DeliveryLog(int fd, long pauseUs) : fd_(fd), pauseUs_(pauseUs) {}
    void onChange(arvolt::core::streamcore::SubscriptionArgs& args)
    {
        long const n = args.sample.GetInt64(0, 0);
        if (pauseUs_ > 0)
            ::usleep(static_cast<useconds_t>(pauseUs_));
        writeLine(fd_, 'd', n);
        std::lock_guard<std::mutex> lock(mutex_);
        last_ = n;
        changed_.notify_all();
    }
    void waitFor(long n)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return last_ >= n; });
    }

private:
    int fd_;
    long pauseUs_;
    std::mutex mutex_;
    std::condition_variable changed_;
    long last_ = -1;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 8)
        return 2;
    Poco::Data::SQLite::Connector::registerConnector();
    int const delivered = ::open(argv[2], O_WRONLY | O_CREAT | O_APPEND, 0644);
    int const committed = ::open(argv[3], O_WRONLY | O_CREAT | O_APPEND, 0644);
    long const first = std::atol(argv[4]);
    long const last = std::atol(argv[5]);
    writeLine(delivered, 's', first);
    writeLine(committed, 's', first);

    arvolt::core::streamcore::StreamType type;
    type.Add("Number", arvolt::BaseType::Int64, 1);
    arvolt::core::streamcore::StreamType status;
    status.Add("Active", arvolt::BaseType::Bool, 1);
    Poco::Logger& logger = Poco::Logger::get("KillChild");
    arvolt::HistoryStream source(&type, 1);
    arvolt::HistoryStream observed(&status, 1);
    arvolt::core::streamcore::Sample on(&status);
    on.Set(0, 0, true);
    observed.pushNew(on, arvolt::CallerId());

    auto store = std::make_unique<arvolt::SqliteStorage>(
        logger, "Numbers", argv[1], arvolt::CachingStreamStorage::schemaVersion(),
        arvolt::CachingStreamStorage::dataVersion(), nullptr, 1000, 0);
    auto storage =
        std::make_shared<arvolt::CachingStreamStorage>(logger, std::move(store), type, 16, 1000, 0, 0);
    DeliveryLog log(delivered, std::atol(argv[6]));
    long const dieAfterFlushes = std::atol(argv[7]);
    long flushes = 0;
    {
        auto descriptor = std::make_unique<arvolt::TaskDescriptor>(logger);
        arvolt::BufferedStream buffered(logger, "Numbers", source, observed, descriptor.get(), storage);
        buffered.subscribe(arvolt::core::streamcore::StreamSubscription(
            arvolt::core::streamcore::Always(), Poco::delegate(&log, &DeliveryLog::onChange)));
        descriptor->addTask(&buffered);
        descriptor->notify();
        arvolt::core::streamcore::Sample sample(&type);
        bool unwritten = false;
        for (long n = first; n <= last; ++n) {
            sample.Set(0, 0, static_cast<long long>(n));
            source.pushNew(sample, arvolt::CallerId());
            if ((n - first + 1) % flushEvery == 0 || n == last) {
                try {
                    storage->flush();
                } catch (arvolt::FlushFailedException const&) {
                    writeLine(committed, 'f', n);
                    unwritten = true;
                    continue;
                }
                unwritten = false;
                if (++flushes == dieAfterFlushes)
                    ::raise(SIGKILL);
                writeLine(committed, 'c', n);
            }
        }
        // The last flush failed: the records wait for space.
        while (unwritten) {
            try {
                storage->flush();
                unwritten = false;
                writeLine(committed, 'c', last);
            } catch (arvolt::FlushFailedException const&) {
                ::usleep(10000);
            }
        }
        log.waitFor(last);
        descriptor.reset();
    }
    ::close(delivered);
    ::close(committed);
    return 0;
}
