/*
 * Turns the kernel's cumulative processor counters into a usage percentage and publishes it as a
 * stream sample. Each update reads the configured path, computes the load against the counters
 * remembered from the preceding call, and pushes the result. The remembered counters and the path
 * are process-wide and share one mutex, so instances of the service influence each other's
 * measuring interval.
 */
#include "LoadGauge.h"

#include <arvolt/service/MemberRepository.h>
#include <arvolt/service/NativeMethod.h>
#include <arvolt/service/ServiceBundleActivator.h>
#include <arvolt/streamcore/BaseType.h>
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamGroup.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeCollectionGroup.h>
#include <arvolt/streamcore/StreamTypeRepository.h>

#include <cstdint>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace arvolt {

namespace {

// Used both to register the stream type and to look it up in setMembers, so the two cannot drift
// apart.
utils::Version const dataPointVersion(1, 0, 0);

std::mutex& counterMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::string& statPath()
{
    static std::string path = "/proc/stat";
    return path;
}

} // namespace

float getCPULoad(std::string const& path)
{
    // Counters of the aggregate line, read as 64-bit numbers: 32 bits overflow after a few months.
    static std::uint64_t previousIdleTime = 0;
    static std::uint64_t previousTotalTime = 0;

    std::lock_guard<std::mutex> lock(counterMutex());
    std::ifstream in(path);
    // Skips the label up to its first space; further spaces are skipped by the extraction. The
    // loop below ends at the next line's label, such as "cpu0", because it is not a number.
    in.ignore(5, ' ');
    std::vector<std::uint64_t> counters;
    std::uint64_t counter = 0;
    while (in >> counter) {
        counters.push_back(counter);
    }
    if (counters.size() < 4) {
        throw std::runtime_error("Could not read the processor counters from '" + path + "'.");
    }
    std::uint64_t const idle = counters[3];
    std::uint64_t total = 0;
    for (std::uint64_t value : counters) {
        total += value;
    }
    // On the first call the remembered values are zero, so the differences cover the whole time
    // since boot.
    std::uint64_t const deltaTotal = total - previousTotalTime;
    std::uint64_t const deltaIdle = idle - previousIdleTime;
    previousIdleTime = idle;
    previousTotalTime = total;
    // Without this, two reads within the same tick would divide zero by zero.
    if (deltaTotal == 0) {
        return 0.0f;
    }
    // If the total grew by 100 and idle by 25, the result is 75.
    return static_cast<float>((1.0 - static_cast<double>(deltaIdle) / static_cast<double>(deltaTotal)) *
                              100.0);
}

void setCPUStatPath(std::string const& path)
{
    std::lock_guard<std::mutex> lock(counterMutex());
    statPath() = path;
}

std::string cpuStatPath()
{
    std::lock_guard<std::mutex> lock(counterMutex());
    return statPath();
}

class LoadGauge::LoadGaugePrivate
{
};

LoadGauge::LoadGauge(Poco::Logger& logger) : Service(logger), d(new LoadGaugePrivate) {}

// Defined here because unique_ptr needs the complete LoadGaugePrivate to delete it.
LoadGauge::~LoadGauge() = default;

void LoadGauge::setMembers(MemberRepository& members, StreamTypeRepository const& types)
{
    Method::StreamType* const dataPoint = types["LoadGauge.DataPoint"].Get(dataPointVersion);
    members.addStream("data_point", new HistoryStream(dataPoint, 1));
    addNativeMethod<LoadGauge>(members, "Update", nullptr, nullptr, &LoadGauge::update);
}

void LoadGauge::update(Method::StreamGroup& members, Method::Inputs const&, Method::Outputs const&)
{
    HistoryStream& stream = members.get<HistoryStream>("data_point");
    core::streamcore::Sample sample(stream.streamType());
    // cpuStatPath() has released the mutex before getCPULoad() locks it again. If the reading
    // throws, nothing is pushed.
    sample.Set(sample.EntryId("CpuUsage"), 0, getCPULoad(cpuStatPath()));
    stream.pushNew(sample, CallerId());
}

LoadGaugeStreamTypeManager::LoadGaugeStreamTypeManager()
    : StreamTypeTableManager({
          {"DataPoint", dataPointVersion, {{"CpuUsage", BaseType::Float}}},
      })
{
}

} // namespace arvolt

ARVOLT_SERVICE_BUNDLE_MANIFEST(arvolt::LoadGauge, arvolt::LoadGaugeStreamTypeManager,
                               "arvolt::LoadGaugeBundleActivator")
