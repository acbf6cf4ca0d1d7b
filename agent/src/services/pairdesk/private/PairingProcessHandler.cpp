/*
 * Drives one pairing session over HTTPS: a PUT starts it, GETs from a timer thread follow it, and
 * a DELETE cancels it. Answers are parsed as JSON, kept in sessionInfo and published to the info
 * stream together with the pairing codes from options. Method calls and the timer thread share
 * this state under the recursive lock, which is held neither during a request nor while
 * stopPolling waits. init must run before the first start, because it sets the stream repository
 * and the timer's intervals.
 */
#include "PairingProcessHandler.h"

#include <arvolt/httpclient/HTTPClient.h>
#include <arvolt/httpclient/HTTPRequest.h>
#include <arvolt/httpclient/SSLBuilder.h>
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/IStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamRepository.h>

#include <Poco/Exception.h>
#include <Poco/Format.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/String.h>
#include <Poco/URI.h>

#include <algorithm>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace onboarding {

namespace {

// A longer period waits as long as the timer can.
long periodMs(std::uint64_t seconds)
{
    // Clamping the seconds before multiplying keeps the product in range. The limit is
    // 4611686018427 s, so a setting of 18446744073709551615 becomes 4611686018427000 ms instead of
    // wrapping.
    std::uint64_t const limit = static_cast<std::uint64_t>(maxPollingPeriodMs) / 1000;
    return static_cast<long>(std::min(seconds, limit) * 1000);
}

std::string pairingStatusText(Poco::Mutex& lock, std::string const& status)
{
    // The parameter is a reference so that the string is read only once the lock is held; the
    // caller then logs from the copy. It serves for the service address as well as the status.
    Poco::Mutex::ScopedLock guard(lock);
    return status;
}

bool accepted(int status)
{
    return status == 200 || status == 201;
}

} // namespace

int stringToPairingStatus(std::string const& text)
{
    std::string const lower = Poco::toLower(text);
    if (lower == "completed") {
        return 2;
    }
    return lower == "active" ? 1 : 0;
}

std::string readJsonField(std::string const& json, std::string const& key)
{
    // The answer to a cancel or a 404 may have no body; each field then reads as empty instead of
    // failing in the parser.
    if (json.empty()) {
        return {};
    }
    Poco::JSON::Parser parser;
    Poco::Dynamic::Var const parsed = parser.parse(json);
    // Throws when the top level is not an object, as with [1].
    Poco::JSON::Object::Ptr const object = parsed.extract<Poco::JSON::Object::Ptr>();
    if (object.isNull()) {
        throw Poco::NullPointerException("JSON object");
    }
    Poco::Dynamic::Var const value = object->get(key);
    if (value.isEmpty()) {
        return {};
    }
    return value.convert<std::string>();
}

// The timer is idle here; init sets its intervals and startPairing starts it.
PairingProcessHandler::PairingProcessHandler(Poco::Logger& logger, ConfigOptions& options)
    : logger(logger), options(options), timer(0, 0)
{
}

PairingProcessHandler::~PairingProcessHandler()
{
    stopPolling();
}

void PairingProcessHandler::stopPolling()
{
    // The order matters. Cancelling first ends a request in flight, stop then waits for the
    // callback to return, and only then is the canceller reset, so that it cannot end a later
    // poll. The caller must not hold the lock, which the poll may need to finish, and must not be
    // the poll callback itself.
    pollCanceller.cancel();
    timer.stop();
    pollCanceller.reset();
}

void PairingProcessHandler::init(arvolt::core::streamcore::StreamRepository& repository)
{
    streams = &repository;
    // Zero makes the first poll follow timer.start at once, however long the polling period is.
    timer.setStartInterval(0);
    timer.setPeriodicInterval(periodMs(options.pollingInterval));
}

std::string PairingProcessHandler::sessionPath() const
{
    Poco::Mutex::ScopedLock guard(lock);
    return "/api/v1/pairingSession/" + options.deviceId;
}

arvolt::HTTPResponse PairingProcessHandler::executeRequest(std::string const& path, std::string const& body,
                                                           std::string const& method,
                                                           arvolt::ExchangeCanceller* canceller)
{
    SecurityContextInfo context;
    std::string authority;
    {
        // Copies what the request needs and lets go of the lock, so a slow peer does not block
        // code that reads or changes the options.
        Poco::Mutex::ScopedLock guard(lock);
        context = options.securityContext;
        authority = options.onBoardingUri;
    }
    Poco::URI uri("https://" + authority + "/");
    uri.setPath(path);
    arvolt::SSLBuilder const builder(context.certificatePath, context.privateKeyPath, context.caPath,
                                     context.privateKeyPassPhrase);
    arvolt::HTTPClient client(uri.getHost(), uri.getPort(),
                              builder.getClientSSLContext(Poco::Net::Context::VERIFY_STRICT), canceller);
    client.setResponseLimit(maxPairingAnswerBytes);
    arvolt::HTTPRequest request;
    request.uri = uri.getPathAndQuery();
    request.body = body;
    request.contentType = "application/json";
    return client.sendRequest(request, method);
}

std::string PairingProcessHandler::framePairingRequestBody() const
{
    Poco::Mutex::ScopedLock guard(lock);
    Poco::JSON::Object body; // keys kept sorted
    body.set("deviceName", options.deviceName);
    body.set("strongPairingCodeValidityInSeconds",
             static_cast<Poco::UInt64>(options.strongPairingCodeValidity));
    body.set("weakPairingCode", options.weakPairingCode);
    body.set("weakPairingCodeValidityInSeconds", static_cast<Poco::UInt64>(options.weakPairingCodeValidity));
    std::ostringstream text;
    body.stringify(text);
    return text.str();
}

void PairingProcessHandler::storePairingCodes(arvolt::HTTPResponse const& response)
{
    Poco::Mutex::ScopedLock guard(lock);
    // The answer must echo the weak code held in options. A mismatch throws before the strong code
    // is stored, and startPairing then publishes nothing.
    if (readJsonField(response.body, "weakPairingCode") != options.weakPairingCode) {
        throw std::runtime_error("WeakPair code Mismatch");
    }
    options.strongPairingCode = readJsonField(response.body, "strongPairingCode");
}

void PairingProcessHandler::parsePairingSessionInfo(arvolt::HTTPResponse const& response)
{
    Poco::Mutex::ScopedLock guard(lock);
    // Filled locally and assigned at the end, so a parse failure leaves the previous sessionInfo
    // intact.
    SessionInfo info;
    info.createdAt = readJsonField(response.body, "createdAt");
    info.strongPairingCodeExpiration = readJsonField(response.body, "strongPairingCodeExpiration");
    info.weakPairingCodeExpiration = readJsonField(response.body, "weakPairingCodeExpiration");
    info.deviceName = readJsonField(response.body, "deviceName");
    info.deviceDomain = readJsonField(response.body, "deviceDomain");
    info.devicePassword = readJsonField(response.body, "devicePassword");
    info.pairingStatus = readJsonField(response.body, "pairingStatus");
    sessionInfo = info;
}

void PairingProcessHandler::updatePairingInfoStream(arvolt::HTTPResponse const& response)
{
    // parsePairingSessionInfo takes the lock again, which works because it is recursive. Holding
    // it throughout publishes the session fields and the codes from one consistent state.
    Poco::Mutex::ScopedLock guard(lock);
    parsePairingSessionInfo(response);
    // For a service named "pd" with "." as separator this is "pd.PairingInfoStream", the stream
    // added in setMembers. Both codes come from options, not from the answer, so they stay
    // published when an answer has no body.
    arvolt::IStream& stream = streams->get(options.name + streams->groupSeparator() + "PairingInfoStream");
    arvolt::core::streamcore::Sample sample(stream.streamType());
    auto set = [&sample](char const* entry, std::string const& value) {
        sample.Set(sample.EntryId(entry), value);
    };
    set("createdAt", sessionInfo.createdAt);
    set("strongPairingCodeExpiration", sessionInfo.strongPairingCodeExpiration);
    set("weakPairingCodeExpiration", sessionInfo.weakPairingCodeExpiration);
    set("strongPairingCode", options.strongPairingCode);
    set("weakPairingCode", options.weakPairingCode);
    set("deviceName", sessionInfo.deviceName);
    set("deviceDomain", sessionInfo.deviceDomain);
    set("devicePassword", sessionInfo.devicePassword);
    set("pairingStatus", sessionInfo.pairingStatus);
    stream.pushNew(sample, arvolt::CallerId());
}

int PairingProcessHandler::getPairingStatus(arvolt::HTTPResponse const& response) const
{
    return stringToPairingStatus(readJsonField(response.body, "pairingStatus"));
}

int PairingProcessHandler::startPairing()
{
    std::string const deviceId = sessionPath().substr(std::string("/api/v1/pairingSession/").size());
    logger.information(Poco::format("startPairing initiated for Device [%s] to URL: %s ...", deviceId,
                                    pairingStatusText(lock, options.onBoardingUri)));
    // Poco's Timer::start throws if the timer is already running, and a late poll of the old
    // session could otherwise publish over the new one.
    stopPolling();
    arvolt::HTTPResponse const response = executeRequest(sessionPath(), framePairingRequestBody(), "PUT");
    int const status = static_cast<int>(response.status);
    logger.information(
        Poco::format("Reponse to startPairing request for Device [%s] : %d", deviceId, status));
    if (!accepted(status)) {
        // The body goes into the exception's text and the HTTP status into its code; errorCode
        // later hands that code to the method's caller.
        throw Poco::IOException(Poco::format("Failed to complete Put request for Device \"%s\"", deviceId),
                                response.body, status);
    }
    // Checked and published before the timer starts, so the first poll cannot overtake the answer
    // to the PUT.
    storePairingCodes(response);
    updatePairingInfoStream(response);
    timer.start(Poco::TimerCallback<PairingProcessHandler>(*this, &PairingProcessHandler::pollPairingStatus));
    logger.information(Poco::format("Pairing Status for Device [%s] : %s", deviceId,
                                    pairingStatusText(lock, sessionInfo.pairingStatus)));
    return status;
}

int PairingProcessHandler::updatePairing()
{
    std::string const deviceId = sessionPath().substr(std::string("/api/v1/pairingSession/").size());
    logger.information(Poco::format("updatePairing initiated for Device [%s].", deviceId));
    // The caller has already changed the options, so an update is a fresh start with the values
    // they now hold.
    return startPairing();
}

int PairingProcessHandler::cancelPairing()
{
    std::string const path = sessionPath();
    std::string const deviceId = path.substr(std::string("/api/v1/pairingSession/").size());
    logger.information(Poco::format("cancelPairing initiated for Device [%s] ...", deviceId));
    // Stopped before the DELETE so that no poll runs beside it or publishes after it. Polling
    // stays stopped if the request fails.
    stopPolling();
    arvolt::HTTPResponse const response = executeRequest(path, "", "DELETE");
    int const status = static_cast<int>(response.status);
    if (status != 204) {
        throw Poco::IOException(Poco::format("Failed to cancelPairing request for Device \"%s\"", deviceId),
                                response.body, status);
    }
    updatePairingInfoStream(response);
    logger.information(
        Poco::format("Response to cancelPairing request for Device [%s] : %d", deviceId, status));
    return status;
}

void PairingProcessHandler::pollPairingStatus(Poco::Timer& pollTimer)
{
    std::string const path = sessionPath();
    std::string const deviceId = path.substr(std::string("/api/v1/pairingSession/").size());
    // Only this request gets the canceller: stopPolling can break it off from another thread,
    // whereas the PUT and the DELETE run on the caller's own thread.
    arvolt::HTTPResponse const response = executeRequest(path, "", "GET", &pollCanceller);
    int const status = static_cast<int>(response.status);
    logger.information(
        Poco::format("Response to get pairing session request for Device [%s] :  %d", deviceId, status));
    // A 200 that is not yet "completed" publishes nothing and leaves the timer alone. A 404
    // without a body publishes empty session fields and ends the polling.
    if (status != 200 || getPairingStatus(response) == 2) {
        updatePairingInfoStream(response);
        // Timer::stop would wait for this very callback to return; restart(0) ends the polling
        // from within it.
        pollTimer.restart(0);
        logger.information(Poco::format("Pairing Status for Device [%s] : %s", deviceId,
                                        pairingStatusText(lock, sessionInfo.pairingStatus)));
    }
}

void PairingProcessHandler::cleanUp()
{
    stopPolling();
}

} // namespace onboarding
