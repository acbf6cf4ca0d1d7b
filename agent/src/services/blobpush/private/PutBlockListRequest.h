/*
 * Turns a list of block ids into an XML body and sends it through TextPutRequest; the private
 * inheritance hides the base's own execute, so callers start the request with a block list.
 */
#pragma once

#include "TextPutRequest.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace file_transfer {

// Commits a blob from its blocks, in the given order.
class PutBlockListRequest : private TextPutRequest
{
public:
    PutBlockListRequest();
    explicit PutBlockListRequest(rest::SecurityContextOptions const& securityContext);
    ~PutBlockListRequest() override;

    using TextPutRequest::injectBody;
    using TextPutRequest::updateHeaders;
    virtual void execute(std::string const& url, std::string const& blobName,
                         std::vector<std::string> const& blockIds);

    static std::string serialize(std::vector<std::string> const& blockIds);
};

} // namespace file_transfer
