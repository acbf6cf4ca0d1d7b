/*
 * Asks an announcement service where a file should be stored. getStorageUrl() runs the whole
 * exchange: it builds a JSON body from the device and project ids, sends it to the configured URL
 * through the inherited put request, and takes the storage URL from the JSON answer. Any standard
 * exception on that path leaves as one exception type, so a caller can tell a failed announcement
 * from a failed transfer.
 */
#include "AnnouncementRequest.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <sstream>

namespace file_transfer {

namespace {

char const* const contentType = "application/json";

} // namespace

AnnouncementRequestException::AnnouncementRequestException(std::string const& message)
    : std::runtime_error(message)
{
}

AnnouncementRequestException::~AnnouncementRequestException() = default;

AnnouncementRequest::AnnouncementRequest() : TextPutRequest(contentType) {}

AnnouncementRequest::AnnouncementRequest(rest::SecurityContextOptions const& securityContext,
                                         std::string const& url, std::string const& deviceId)
    : TextPutRequest(securityContext, contentType), url_(url), deviceId_(deviceId)
{
}

AnnouncementRequest::~AnnouncementRequest() = default;

std::string AnnouncementRequest::getStorageUrl(std::string const& projectId)
{
    try {
        // The body is stored before execute() runs, because execute() is given just the URL and
        // the answer stream.
        body_ = serialize(projectId);
        std::ostringstream answer;
        execute(url_, answer);
        std::istringstream in(answer.str());
        return deserialize(in);
    } catch (std::exception const& e) {
        throw AnnouncementRequestException(e.what());
    }
}

std::string AnnouncementRequest::serialize(std::string projectId) const
{
    // Members keep the order they are set in, for example {"deviceId":"d1","projectId":"p1"}.
    Poco::JSON::Object object(Poco::JSON_PRESERVE_KEY_ORDER);
    object.set("deviceId", deviceId_);
    object.set("projectId", projectId);
    std::ostringstream out;
    object.stringify(out);
    return out.str();
}

std::string AnnouncementRequest::deserialize(std::istream& in)
{
    Poco::JSON::Parser parser;
    Poco::Dynamic::Var const answer = parser.parse(in);
    // extract() throws on a type mismatch, so an answer such as an array becomes a null pointer
    // first and gets the message below.
    Poco::JSON::Object::Ptr const object = answer.type() == typeid(Poco::JSON::Object::Ptr)
                                               ? answer.extract<Poco::JSON::Object::Ptr>()
                                               : Poco::JSON::Object::Ptr();
    if (!object) {
        throw std::runtime_error("The announcement answer is no JSON object");
    }
    Poco::Dynamic::Var const member = object->get("storageUrl");
    // Converting an empty Var throws, so a missing member is turned into an empty string and
    // shares the error below.
    std::string const storageUrl = member.isEmpty() ? std::string() : member.convert<std::string>();
    if (storageUrl.empty()) {
        throw std::runtime_error("The announcement answer has no storageUrl");
    }
    return storageUrl;
}

} // namespace file_transfer
