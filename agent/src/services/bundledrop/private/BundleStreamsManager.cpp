#include "BundleStreamsManager.h"

#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/RepositoryExceptions.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamGroup.h>
#include <arvolt/streamcore/StreamRepository.h>

#include <Poco/Format.h>

namespace arvolt {

BundleStreamsManager::BundleStreamsManager(core::streamcore::StreamRepository& streams) : m_streams(streams)
{
}

BundleStreamsManager::~BundleStreamsManager() = default;

IStream& BundleStreamsManager::commandStream() const
{
    return getStream("BundleDeployment");
}

IStream& BundleStreamsManager::reportStream() const
{
    return getStream("BundleDeploymentReport");
}

std::string const& BundleStreamsManager::clientId() const
{
    if (m_clientId.empty()) {
        core::streamcore::Sample const latest = m_streams.get<HistoryStream>("BaseClientInfo").getLatest();
        m_clientId = latest.GetString(latest.EntryId("ClientId"));
    }
    return m_clientId;
}

IStream& BundleStreamsManager::getStream(std::string const& name) const
{
    IStream* stream = m_streams.GetGroup(clientId()).getPtr(name);
    if (stream == nullptr) {
        throw core::streamcore::ItemNotFoundException(
            Poco::format("Could not find stream with name %s.", name));
    }
    return *stream;
}

void BundleStreamsManager::sendReport(std::string const& requestId, core::BundleDeploymentReport code,
                                      std::string const& text)
{
    IStream& reports = reportStream();
    core::streamcore::Sample report(reports.streamType());
    report.Set(report.EntryId("RequestID"), requestId);
    report.Set(report.EntryId("RetCode"), 0, static_cast<int>(code));
    report.Set(report.EntryId("RetDescription"), text);
    reports.pushNew(report, CallerId());
}

} // namespace arvolt
