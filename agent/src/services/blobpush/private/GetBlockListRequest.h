#pragma once

#include <rest/RestRequest.h>

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace file_transfer {

// Lists the uncommitted blocks of a blob.
class GetBlockListRequest : private rest::RestRequestGet
{
public:
    struct Block
    {
        std::string name;
        std::uint32_t size = 0;
    };

    // The longest block list read: about 19000 blocks of an interrupted transfer.
    static constexpr std::uint64_t answerLimit = 1024 * 1024;

    GetBlockListRequest();
    explicit GetBlockListRequest(rest::SecurityContextOptions const& securityContext);
    ~GetBlockListRequest() override;

    // In the answer's order; empty when the blob does not exist yet.
    virtual std::vector<Block> getList(std::string const& url, std::string const& blobName);

    static void deserialize(std::istream& in, std::vector<Block>& blocks);
};

} // namespace file_transfer
