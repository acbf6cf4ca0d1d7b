/*
 * Reads a device description over plain HTTP into one string, with a cap on how much of the body
 * is kept in memory. The status is judged first, then a declared length, then the running size of
 * what arrives, so an answer that declares no length still meets the limit. The session lives for
 * one call and nothing is kept between calls.
 */
#include "DescriptionFetcher.h"

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/NumberFormatter.h>
#include <Poco/URI.h>

#include <istream>

namespace arvolt {

namespace {

Poco::Net::MessageException tooLong()
{
    return Poco::Net::MessageException("The device description exceeds " +
                                       Poco::NumberFormatter::format(maxDescriptionBytes) + " bytes");
}

} // namespace

std::string fetchDescription(std::string const& location)
{
    Poco::URI const uri(location);
    Poco::Net::HTTPClientSession session(uri.getHost(), uri.getPort());
    std::string target = uri.getPathEtc();
    if (target.empty()) {
        target = "/";
    }
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, target,
                                   Poco::Net::HTTPMessage::HTTP_1_1);
    session.sendRequest(request);
    Poco::Net::HTTPResponse response;
    std::istream& body = session.receiveResponse(response);
    int const status = response.getStatus();
    if (status >= 300 && status < 400) {
        // Another host, the listener's own loopback or a file: the checked location is the only source.
        throw Poco::Net::UnsupportedRedirectException("its description answers " +
                                                      Poco::NumberFormatter::format(status) + " to " +
                                                      response.get("Location", "no location"));
    }
    if (status != Poco::Net::HTTPResponse::HTTP_OK) {
        throw Poco::Net::HTTPException(response.getReason(), location);
    }
    // Refused before any of the body is read. A chunked answer declares no length and is left to
    // the loop below.
    if (response.hasContentLength() &&
        response.getContentLength64() > static_cast<Poco::Int64>(maxDescriptionBytes)) {
        throw tooLong();
    }
    std::string text;
    char buffer[8192];
    // The last read is usually a short one: it sets the fail bit but leaves its bytes in gcount,
    // so testing the stream alone would lose the tail. The text can pass the limit by at most one
    // buffer, 8192 bytes, before the throw.
    while (body.read(buffer, sizeof buffer) || body.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(body.gcount()));
        if (text.size() > maxDescriptionBytes) {
            throw tooLong();
        }
    }
    if (body.bad()) {
        throw Poco::Net::MessageException("The device description could not be read to its end");
    }
    return text;
}

} // namespace arvolt
