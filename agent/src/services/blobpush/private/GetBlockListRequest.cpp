/*
 * Fetches a blob's uncommitted block list over HTTP and turns the XML answer into name and size
 * pairs. getList collects the whole answer in memory and hands it to deserialize, which walks the
 * nodes in document order; both constructors cap the answer size before a request can run.
 */
#include "GetBlockListRequest.h"

#include "BlobHelper.h"
#include "Keys.h"

#include <arvolt/serialization/XmlArchive.h>
#include <arvolt/service/ConfigurationReads.h>
#include <rest/RestRequestException.h>

#include <Poco/Logger.h>

#include <sstream>

namespace file_transfer {

using namespace arvolt::configreads;
using arvolt::core::serialization::ThrowErrorHandler;
using arvolt::core::serialization::XmlArchive;

GetBlockListRequest::GetBlockListRequest()
{
    setAnswerLimit(answerLimit);
}

GetBlockListRequest::GetBlockListRequest(rest::SecurityContextOptions const& securityContext)
    : rest::RestRequestGet(securityContext)
{
    setAnswerLimit(answerLimit);
}

GetBlockListRequest::~GetBlockListRequest() = default;

std::vector<GetBlockListRequest::Block> GetBlockListRequest::getList(std::string const& url,
                                                                     std::string const& blobName)
{
    std::vector<Block> blocks;
    std::ostringstream answer;
    try {
        execute(BlobHelper::storageTarget(url, blobName, "comp=blocklist&blocklisttype=uncommitted&"),
                answer);
    } catch (rest::RestRequestException const& e) {
        // A blob that does not exist answers 404, which means nothing to resume rather than a
        // failure; other statuses go on to the caller.
        if (e.status() == 404) {
            return blocks;
        }
        throw;
    }
    std::istringstream in(answer.str());
    deserialize(in, blocks);
    return blocks;
}

void GetBlockListRequest::deserialize(std::istream& in, std::vector<Block>& blocks)
{
    XmlArchive archive(in);
    NodeRef const uncommitted = archive.GetRoot()[keys::uncommittedBlocks];
    // Without this node nothing is appended, and the vector keeps what it held.
    if (!uncommitted.Exists()) {
        return;
    }
    // Name and size are both mandatory, so one incomplete block ends the read with an exception
    // instead of leaving a gap in the list.
    ThrowErrorHandler const handler = Throw(true, Poco::Logger::root());
    for (NodeRef const& node : uncommitted.GetNodes()) {
        Block block;
        block.name = serializer().Deserialize<std::string>(node[keys::blockName], Mandatory(), handler);
        block.size = serializer().Deserialize<unsigned int>(node[keys::blockSize], Mandatory(), handler);
        blocks.push_back(block);
    }
}

} // namespace file_transfer
