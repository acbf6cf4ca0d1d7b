#pragma once

#include <rest/RestRequest.h>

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
class AnnouncementRequest : private rest::RestRequestPut
{
public:
    AnnouncementRequest();
    AnnouncementRequest(rest::SecurityContextOptions const& securityContext, std::string const& url,
                        std::string const& deviceId);
    ~AnnouncementRequest() override;

    void updateHeaders(Poco::Net::HTTPRequest& request) override;
    void injectBody(std::ostream& out) override;
    // Throws AnnouncementRequestException.
    virtual std::string getStorageUrl(std::string const& projectId);

    std::string serialize(std::string projectId) const;
    // The answer's "storageUrl"; throws when the answer is no JSON object or has no usable member.
    static std::string deserialize(std::istream& in);

private:
    std::string url_;
    std::string body_;
    std::string deviceId_;
};

} // namespace file_transfer
