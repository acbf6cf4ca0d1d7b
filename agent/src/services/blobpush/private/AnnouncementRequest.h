#pragma once

#include "TextPutRequest.h"

#include <iosfwd>
#include <stdexcept>
#include <string>

namespace file_transfer {

// A failed announcement, with the message of the failure it replaces.
class AnnouncementRequestException : public std::runtime_error
{
public:
    explicit AnnouncementRequestException(std::string const& message);
    ~AnnouncementRequestException() override;
};

// Announces a file and learns the storage URL it is to go to.
class AnnouncementRequest : private TextPutRequest
{
public:
    AnnouncementRequest();
    AnnouncementRequest(rest::SecurityContextOptions const& securityContext, std::string const& url,
                        std::string const& deviceId);
    ~AnnouncementRequest() override;

    using TextPutRequest::injectBody;
    using TextPutRequest::updateHeaders;
    // Throws AnnouncementRequestException.
    virtual std::string getStorageUrl(std::string const& projectId);

    std::string serialize(std::string projectId) const;
    // The answer's "storageUrl"; throws when the answer is no JSON object or has no usable member.
    static std::string deserialize(std::istream& in);

private:
    std::string url_;
    std::string deviceId_;
};

} // namespace file_transfer
