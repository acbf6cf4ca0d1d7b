/*
 * Commits uploaded blocks by sending their ids as an XML list. execute builds the text with
 * serialize, stores it in the inherited body_ and starts the PUT, whose headers and body
 * TextPutRequest takes from that member.
 */
#include "PutBlockListRequest.h"

#include "BlobHelper.h"
#include "Keys.h"

#include <arvolt/serialization/INode.h>
#include <arvolt/serialization/XmlArchive.h>
#include <arvolt/service/ConfigurationReads.h>

#include <Poco/NullStream.h>

#include <sstream>

namespace file_transfer {

using namespace arvolt::configreads;
using arvolt::core::serialization::XmlArchive;

namespace {

char const* const contentType = "text/plain; charset=UTF-8";

} // namespace

PutBlockListRequest::PutBlockListRequest() : TextPutRequest(contentType) {}

PutBlockListRequest::PutBlockListRequest(rest::SecurityContextOptions const& securityContext)
    : TextPutRequest(securityContext, contentType)
{
}

PutBlockListRequest::~PutBlockListRequest() = default;

void PutBlockListRequest::execute(std::string const& url, std::string const& blobName,
                                  std::vector<std::string> const& blockIds)
{
    // This must be set before the PUT starts, because both the Content-Length and the content come
    // from it.
    body_ = serialize(blockIds);
    Poco::NullOutputStream answer;
    rest::RestRequestPut::execute(BlobHelper::storageTarget(url, blobName, "comp=blocklist&"), answer);
}

// Ids A and B give a BlockList element with two Latest children, A before B; no ids give a
// BlockList without children.
std::string PutBlockListRequest::serialize(std::vector<std::string> const& blockIds)
{
    XmlArchive archive(keys::blockList);
    NodeRef root = archive.GetRoot();
    for (std::string const& id : blockIds) {
        serializer().Serialize(root.AddNode(keys::latest, arvolt::core::serialization::NodeFlag::Element), id,
                               Optional(), StandardErrorHandler());
    }
    std::ostringstream out;
    archive.Save(out);
    return out.str();
}

} // namespace file_transfer
