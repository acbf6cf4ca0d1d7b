#include "PutBlockListRequest.h"

#include "BlobHelper.h"
#include "Keys.h"

#include <arvolt/serialization/ErrorHandlers.h>
#include <arvolt/serialization/INode.h>
#include <arvolt/serialization/NodeRef.h>
#include <arvolt/serialization/Rules.h>
#include <arvolt/serialization/Serializer.h>
#include <arvolt/serialization/XmlArchive.h>

#include <Poco/Net/HTTPRequest.h>
#include <Poco/NullStream.h>
#include <Poco/StreamCopier.h>

#include <sstream>

namespace file_transfer {

using arvolt::core::serialization::NodeRef;
using arvolt::core::serialization::Optional;
using arvolt::core::serialization::Serializer;
using arvolt::core::serialization::StandardErrorHandler;
using arvolt::core::serialization::XmlArchive;

PutBlockListRequest::PutBlockListRequest() = default;

PutBlockListRequest::PutBlockListRequest(rest::SecurityContextOptions const& securityContext)
    : rest::RestRequestPut(securityContext)
{
}

PutBlockListRequest::~PutBlockListRequest() = default;

void PutBlockListRequest::updateHeaders(Poco::Net::HTTPRequest& request)
{
    rest::RestRequestPut::updateHeaders(request);
    request.setKeepAlive(true);
    request.setContentLength(static_cast<std::streamsize>(body_.size()));
    request.setContentType("text/plain; charset=UTF-8");
}

void PutBlockListRequest::injectBody(std::ostream& out)
{
    std::istringstream in(body_);
    Poco::StreamCopier::copyStream(in, out, 8192);
}

void PutBlockListRequest::execute(std::string const& url, std::string const& blobName,
                                  std::vector<std::string> const& blockIds)
{
    body_ = serialize(blockIds);
    Poco::NullOutputStream answer;
    rest::RestRequestPut::execute(BlobHelper::storageTarget(url, blobName, "comp=blocklist&"), answer);
}

std::string PutBlockListRequest::serialize(std::vector<std::string> const& blockIds)
{
    XmlArchive archive(keys::blockList);
    NodeRef root = archive.GetRoot();
    Serializer<NodeRef> const serializer;
    for (std::string const& id : blockIds) {
        serializer.Serialize(root.AddNode(keys::latest, arvolt::core::serialization::NodeFlag::Element), id,
                             Optional(), StandardErrorHandler());
    }
    std::ostringstream out;
    archive.Save(out);
    return out.str();
}

} // namespace file_transfer
