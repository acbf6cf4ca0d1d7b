// Request bodies arrive from any client on the network: the stream API reads the "X-AV-V1" sample
// byte form, JSON and XML. Whatever the body, a request must end with one of the API's statuses and a
// written answer, never a crash. The first byte chooses the request, the rest is its body.
#include "ServiceRequestHandler.h"

#include <arvolt/streamcore/BaseType.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>

#include <Poco/Logger.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/SocketAddress.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

// Keeps the answer in memory, with no connection behind it. sent_ records that the handler
// answered through send, sendFile or sendBuffer, and the target checks it at the end of a run.
// redirect and requireAuthentication leave it false, so a request answered only through one of
// them would abort.
class Response : public Poco::Net::HTTPServerResponse
{
public:
    void sendContinue() override {}
    std::ostream& send() override
    {
        sent_ = true;
        return body_;
    }
    void sendFile(std::string const&, std::string const&) override { sent_ = true; }
    void sendBuffer(void const* buffer, std::size_t length) override
    {
        sent_ = true;
        body_.write(static_cast<char const*>(buffer), static_cast<std::streamsize>(length));
    }
    void redirect(std::string const&, HTTPStatus) override {}
    void requireAuthentication(std::string const&) override {}
    bool sent() const override { return sent_; }

private:
    std::ostringstream body_;
    bool sent_ = false;
};

// Serves the body from a string and reports one fixed address for both ends; no socket is opened.
// It holds the Response by reference, so the Response must outlive it.
class Request : public Poco::Net::HTTPServerRequest
{
public:
    Request(std::string const& method, std::string const& uri, std::string body, Response& response)
        : body_(std::move(body)), response_(response), params_(new Poco::Net::HTTPServerParams),
          address_("127.0.0.1", 8080)
    {
        setMethod(method);
        setURI(uri);
        // The length is read back from body_ because the parameter has already been moved from.
        setContentLength(static_cast<std::streamsize>(body_.str().size()));
    }
    std::istream& stream() override { return body_; }
    Poco::Net::SocketAddress const& clientAddress() const override { return address_; }
    Poco::Net::SocketAddress const& serverAddress() const override { return address_; }
    Poco::Net::HTTPServerParams const& serverParams() const override { return *params_; }
    Poco::Net::HTTPServerResponse& response() const override { return response_; }
    bool secure() const override { return false; }

private:
    std::istringstream body_;
    Response& response_;
    Poco::Net::HTTPServerParams::Ptr params_;
    Poco::Net::SocketAddress address_;
};

// One kind of request. The segments serve twice: joined into the URI, and handed to the handler as
// they are.
struct Shape
{
    arvolt::TransferFormat format;
    char const* method;
    std::vector<std::string> segments;
    bool headerForm;
};

// The first input byte modulo 8 picks the entry: 13 gives index 5, the XML PATCH of plant/temp.
// Adding or reordering entries changes which request a saved input makes.
Shape const shapes[] = {
    {arvolt::TransferFormat::JSON, "PATCH", {"api", "Streams", "plant", "temp"}, true},
    {arvolt::TransferFormat::JSON, "POST", {"api", "Streams", "plant"}, false},
    {arvolt::TransferFormat::JSON, "PATCH", {"api", "Streams", "plant", "temp"}, false},
    {arvolt::TransferFormat::JSON, "PATCH", {"api", "Types", "Plant", "Reading"}, false},
    {arvolt::TransferFormat::XML, "POST", {"api", "Types", "Plant"}, false},
    {arvolt::TransferFormat::XML, "PATCH", {"api", "Streams", "plant", "temp"}, false},
    {arvolt::TransferFormat::XML, "POST", {"api", "Streams", "plant"}, false},
    {arvolt::TransferFormat::XML, "PATCH", {"api", "Types", "Plant", "Reading"}, false},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    // Must come before the first Logger::get below: a new Poco logger takes its level from its
    // parent when it is created, and later changes to the root do not reach it.
    static bool const quiet = [] {
        Poco::Logger::root().setLevel(Poco::Message::PRIO_FATAL);
        return true;
    }();
    (void)quiet;
    Poco::Logger& logger = Poco::Logger::get("WebGateFuzz");
    // Built afresh in each run, so that types or streams changed by one request cannot affect the
    // next and an input behaves the same when replayed. streams is declared after types and is
    // therefore destroyed first.
    arvolt::core::streamcore::StreamTypeRepository types(logger, '.');
    arvolt::core::streamcore::StreamRepository streams(logger, '.');
    auto* reading = types.Add("Plant.Reading")->Add(arvolt::utils::Version(1, 0, 0));
    reading->Add("temp", arvolt::BaseType::Int32, 1).Add("label", arvolt::BaseType::String, 0);
    streams.add("plant.temp", new arvolt::HistoryStream(reading, 4));

    Shape const& shape = shapes[data[0] % (sizeof shapes / sizeof shapes[0])];
    // size is at least 1 here, so the subtraction cannot wrap; a one-byte input gives an empty
    // body.
    std::string const body(reinterpret_cast<char const*>(data) + 1, size - 1);
    std::string uri;
    for (std::string const& segment : shape.segments) {
        uri += "/" + segment;
    }
    Response response;
    Request request(shape.method, uri, body, response);
    if (shape.headerForm) {
        request.set("X-AV-V1", "true");
    }
    arvolt::ServiceRequestHandler handler(logger, shape.segments, streams, types, shape.format, false);
    // No exception is caught around this call, so one that escapes the handler ends the run as a
    // crash.
    handler.handleRequest(request, response);
    // Any other status, 500 for instance, counts as a failure.
    switch (response.getStatus()) {
    case 200:
    case 201:
    case 400:
    case 403:
    case 404:
    case 405:
    case 409:
        break;
    default:
        std::abort();
    }
    // A Poco response starts with status 200, so a handler that did nothing would pass the switch
    // above; only this check catches it.
    if (!response.sent()) {
        std::abort();
    }
    return 0;
}
