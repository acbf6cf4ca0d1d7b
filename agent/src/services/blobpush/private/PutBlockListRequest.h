#pragma once

#include <rest/RestRequest.h>

#include <iosfwd>
#include <string>
#include <vector>

namespace file_transfer {

// Commits a blob from its blocks, in the given order.
class PutBlockListRequest : private rest::RestRequestPut
{
public:
    PutBlockListRequest();
    explicit PutBlockListRequest(rest::SecurityContextOptions const& securityContext);
    ~PutBlockListRequest() override;

    void updateHeaders(Poco::Net::HTTPRequest& request) override;
    void injectBody(std::ostream& out) override;
    virtual void execute(std::string const& url, std::string const& blobName,
                         std::vector<std::string> const& blockIds);

    static std::string serialize(std::vector<std::string> const& blockIds);

private:
    std::string body_;
};

} // namespace file_transfer
