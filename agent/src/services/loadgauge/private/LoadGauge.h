#pragma once

#include <arvolt/service/Method.h>
#include <arvolt/service/Service.h>
#include <arvolt/service/StreamTypeTable.h>

#include <memory>
#include <string>

namespace arvolt {

// Measures the processor usage since the previous measurement on each "Update" and pushes it in
// percent into the member stream "data_point".
class LoadGauge : public Service
{
public:
    explicit LoadGauge(Poco::Logger& logger);
    ~LoadGauge() override;

    void setMembers(MemberRepository& members, StreamTypeRepository const& types) override;

    void update(Method::StreamGroup& members, Method::Inputs const& inputs, Method::Outputs const& outputs);

private:
    class LoadGaugePrivate;
    std::unique_ptr<LoadGaugePrivate> d;
};

// "LoadGauge.DataPoint" 1.0.0 with the Float entry "CpuUsage".
class LoadGaugeStreamTypeManager : public StreamTypeTableManager
{
public:
    LoadGaugeStreamTypeManager();
};

// The usage in percent since the previous call of any instance in the process, from the counters
// of the first line of a kernel statistics file. Reading the counters and replacing the remembered
// ones is one step under a process-wide lock. Fewer than four counters throw std::runtime_error
// naming the file, and the remembered counters stay.
float getCPULoad(std::string const& statPath);

// The statistics file "Update" reads; "/proc/stat" unless changed.
void setCPUStatPath(std::string const& path);
std::string cpuStatPath();

} // namespace arvolt
