/*
 * Copies the identifying values of the options and the session into the observer header,
 * converting the textual ids to 16 raw bytes each.
 */
#include "Transform.h"

#include "AggregationConfigOptions.h"
#include "AggregationSessionInfo.h"

#include <Poco/UUID.h>

namespace arvolt {

namespace {

void copyUuid(std::string const& text, std::uint8_t (&target)[16])
{
    Poco::UUID uuid;
    // tryParse reports bad or empty text instead of throwing, so the header is still filled.
    if (!uuid.tryParse(text))
        uuid = Poco::UUID::null();
    uuid.copyTo(reinterpret_cast<char*>(target));
}

} // namespace

void Transform::transform(AggregationConfigOptions const& options, AggregationSessionInfo const& session,
                          ObserverHeader& header)
{
    copyUuid(options.deviceId(), header.deviceUuid);
    copyUuid(session.sessionId(), header.sessionUuid);
    header.sessionOrderId = session.sessionOrderId();
    header.sessionStartTime = session.sessionStartTime();
    copyUuid(options.contractId(), header.contractUuid);
}

} // namespace arvolt
