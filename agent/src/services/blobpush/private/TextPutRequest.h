#pragma once

#include <rest/RestRequest.h>

#include <iosfwd>
#include <string>

namespace file_transfer {

// A PUT of one text body, sent whole with its length and content type on a kept-alive connection.
class TextPutRequest : public rest::RestRequestPut
{
public:
    explicit TextPutRequest(std::string contentType);
    TextPutRequest(rest::SecurityContextOptions const& securityContext, std::string contentType);
    ~TextPutRequest() override;

    void updateHeaders(Poco::Net::HTTPRequest& request) override;
    void injectBody(std::ostream& out) override;

protected:
    std::string body_;

private:
    std::string contentType_;
};

} // namespace file_transfer
