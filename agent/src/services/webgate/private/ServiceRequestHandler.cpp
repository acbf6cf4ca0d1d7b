/*
 * Serves the stream API: the path names a stream, a type collection or a group of either, and the
 * verb reads, adds to, extends, removes or probes it. handleRequest lets dispatch choose the
 * operation, then sends the status with whatever the operation put into result_. Bodies of POST
 * and PATCH go through readBody into body_ and, except in the header form, through
 * createRequestArchive into a node tree. Parsing the path uses up segmentIndex_, resource first
 * and path second, so an object handles one request. Adding and removing members happens inside
 * the runAtomically of their repository.
 */
#include "ServiceRequestHandler.h"

#include "CrossOrigin.h"

#include <arvolt/serialization/ErrorHandlers.h>
#include <arvolt/serialization/JsonArchive.h>
#include <arvolt/serialization/Rules.h>
#include <arvolt/serialization/SerializationException.h>
#include <arvolt/serialization/XmlArchive.h>
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/IStream.h>
#include <arvolt/streamcore/RepositoryExceptions.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/SecretMask.h>
#include <arvolt/streamcore/StreamExceptions.h>
#include <arvolt/streamcore/StreamGroup.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeCollectionGroup.h>
#include <arvolt/streamcore/StreamTypeRepository.h>

#include <utilh/getWhat.h>
#include <utilh/memstream.h>

#include <Poco/Format.h>
#include <Poco/Logger.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/String.h>

#include <algorithm>
#include <istream>
#include <sstream>
#include <stdexcept>

namespace arvolt {

using core::serialization::JsonArchive;
using core::serialization::SerializationException;
using core::serialization::XmlArchive;
using core::streamcore::Sample;
using core::streamcore::StreamGroup;
using core::streamcore::StreamTypeCollection;
using core::streamcore::StreamTypeCollectionGroup;
using Poco::Net::HTTPRequest;
using Poco::Net::HTTPResponse;
namespace NodeFlag = core::serialization::NodeFlag;

namespace {

std::string const allMethods = "GET,DELETE,PATCH,OPTIONS";

// Any format but XML gives JSON, the same choice that createRequestArchive and the content type of
// the answer make; the three must agree.
std::shared_ptr<core::serialization::Archive> newResult(TransferFormat format)
{
    if (format == TransferFormat::XML) {
        return std::make_shared<XmlArchive>("Result");
    }
    return std::make_shared<JsonArchive>("Result");
}

// The header name matches in any case, the value only as the exact text "true": "True" or "1"
// leave the request in its normal form. If the header is repeated, one matching value is enough.
bool carriesHeaderForm(Poco::Net::HTTPServerRequest const& request)
{
    for (auto const& header : request) {
        if (Poco::icompare(header.first, "X-AV-V1") == 0 && header.second == "true") {
            return true;
        }
    }
    return false;
}

// Sample values are read without a login: the value of every entry with a secret name is shown masked;
// the stream itself keeps it for the readers in the agent.
void maskSecretEntries(core::serialization::NodeRef node)
{
    for (core::serialization::NodeRef child : node.GetNodes()) {
        if (child.GetName() == "Entry" && isSecretName(child["Key"].GetValue())) {
            core::serialization::NodeRef value = child["Value"];
            if (value.Exists()) {
                value.SetValue(secretMask);
            }
            // A masked entry is not searched further. An entry with an ordinary key is, because
            // secret entries may be nested in its value.
            continue;
        }
        maskSecretEntries(child);
    }
}

// Searches the group's own streams first, then its subgroups in depth, and stops at the first use
// found. The owners of the passed group itself are not counted here, so the caller has to check
// them.
bool streamGroupInUse(StreamGroup const& group)
{
    for (IStream* stream : group.ListItems()) {
        if (stream->hasSubscriptions()) {
            return true;
        }
    }
    for (std::string const& name : group.ListGroupNames()) {
        std::shared_ptr<StreamGroup> const sub = group.FindGroup(name).lock();
        // One owner is the parent, one this look; any other holder (a service's member group) uses it.
        if (sub && (sub.use_count() > 2 || streamGroupInUse(*sub))) {
            return true;
        }
    }
    return false;
}

// A type collection has no subscriptions of its own; it is in use when the stream repository says
// so. The caller therefore holds both repositories while this walks the tree.
bool typeGroupInUse(StreamTypeCollectionGroup const& group, core::streamcore::StreamRepository const& streams)
{
    for (StreamTypeCollection const* collection : group.ListItems()) {
        if (streams.IsStreamTypeInUse(collection)) {
            return true;
        }
    }
    for (StreamTypeCollectionGroup const* sub : group.ListGroups()) {
        if (typeGroupInUse(*sub, streams)) {
            return true;
        }
    }
    return false;
}

// Reads what is left of a body, so that a kept-alive connection starts its next request at a request;
// a body left longer than the bound closes the connection instead. A body already read to its end is
// not read again: a chunked one would wait for another chunk.
void discardBody(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response,
                 bool readToEnd)
{
    std::string const& method = request.getMethod();
    // The server library gives these three methods an empty body when no framing is declared, so
    // the connection can be kept. A POST, PATCH or OPTIONS without framing has a body of unknown
    // end.
    bool const bodyless = method == HTTPRequest::HTTP_GET || method == HTTPRequest::HTTP_HEAD ||
                          method == HTTPRequest::HTTP_DELETE;
    if (!request.hasContentLength() && !request.getChunkedTransferEncoding() && !bodyless) {
        // Such a body ends only with the connection.
        response.setKeepAlive(false);
        return;
    }
    if (readToEnd) {
        return;
    }
    std::istream& body = request.stream();
    // A read past the end has to stop the loop below, not throw, and flags left over from earlier
    // reading would make the first read fail.
    body.exceptions(std::ios_base::goodbit);
    body.clear();
    // 1048576 bytes, that is 256 full reads of the buffer. A shorter body ends in a partial read
    // that sets eof and keeps the connection; one of exactly this size or more leaves the loop
    // without eof and closes it.
    constexpr std::streamsize bound = 1 << 20;
    char buffer[4096];
    std::streamsize total = 0;
    while (total < bound && body.read(buffer, sizeof buffer)) {
        total += body.gcount();
    }
    if (!body.eof()) {
        response.setKeepAlive(false);
    }
}

// The length the request's Content-Length gives its body, -1 for none. As the server library reads
// it: beside chunked framing it counts for nothing.
std::streamsize declaredLength(Poco::Net::HTTPServerRequest const& request)
{
    if (request.getChunkedTransferEncoding() || !request.hasContentLength()) {
        return -1;
    }
    // Any negative length becomes -1, so callers need to test for one range only: zero and above
    // is a real length.
    return std::max<std::streamsize>(-1, request.getContentLength64());
}

} // namespace

// segmentIndex_ starts at 1 because segment 0 is the service root, which the factory has already
// matched.
ServiceRequestHandler::ServiceRequestHandler(Poco::Logger& logger, std::vector<std::string> segments,
                                             core::streamcore::StreamRepository& streamRepository,
                                             core::streamcore::StreamTypeRepository& streamTypeRepository,
                                             TransferFormat transferFormat, bool allowCrossDomainAccess)
    : logger_(logger), segmentIndex_(1), segments_(std::move(segments)), streams_(streamRepository),
      types_(streamTypeRepository), transferFormat_(transferFormat),
      allowCrossDomainAccess_(allowCrossDomainAccess), result_(newResult(transferFormat)), serializer_(),
      headerForm_(false), bodyRead_(false)
{
}

void ServiceRequestHandler::handleRequest(Poco::Net::HTTPServerRequest& request,
                                          Poco::Net::HTTPServerResponse& response)
{
    // Stays empty unless an OPTIONS request reaches one of the IsValid methods.
    std::string allowedMethods;
    Status status = HTTPResponse::HTTP_BAD_REQUEST;
    try {
        status = dispatch(request, allowedMethods);
    } catch (std::exception const& e) {
        logError(Poco::format("Could not handle API request from client %s. URI: %s Verb: %s. Reason: %s",
                              request.clientAddress().toString(), request.getURI(), request.getMethod(),
                              utilh::getWhat(e)));
        // The operation may have added nodes before it threw; a fresh result keeps a half-written
        // one out of the answer.
        result_ = newResult(transferFormat_);
        status = HTTPResponse::HTTP_BAD_REQUEST;
    }
    if (status == HTTPResponse::HTTP_REQUEST_ENTITY_TOO_LARGE) {
        // What is left of the body is not read: the connection ends with the answer.
        response.setKeepAlive(false);
    } else {
        // Has to come before the answer is sent: it may turn keep-alive off, and that is announced
        // in the response header.
        discardBody(request, response, bodyRead_);
    }
    response.setContentType(transferFormat_ == TransferFormat::XML ? "application/xml" : "application/json");
    response.setStatusAndReason(status);
    SetACAPIfNeeded(request, response, allowCrossDomainAccess_, allowedMethods);
    // The result is written to memory first, so that the answer goes out with a known length.
    // Failed requests send a result too, usually one without content.
    std::ostringstream body;
    result_->Save(body);
    std::string const text = body.str();
    response.sendBuffer(text.data(), text.size());
}

// Checks run from cheap to costly: declared size, path, header form, verb, resource. A status
// returned here is the final one; an exception becomes 400 in handleRequest. allowedMethods is
// filled for OPTIONS only.
ServiceRequestHandler::Status ServiceRequestHandler::dispatch(Poco::Net::HTTPServerRequest& request,
                                                              std::string& allowedMethods)
{
    // Refused on the header alone, before a byte of the body is read. readBody relies on this when
    // it allocates the declared size. A chunked body has no declared length, passes here and is
    // bounded while being read.
    if (declaredLength(request) > maxBodySize) {
        return HTTPResponse::HTTP_REQUEST_ENTITY_TOO_LARGE;
    }
    // A URI of just the service root has one segment, and 1 <= 1 gives 400. Past this point the
    // resource segment exists, which handlePost and handlePatch rely on when they index without a
    // check.
    if (segments_.size() <= segmentIndex_) {
        return HTTPResponse::HTTP_BAD_REQUEST;
    }
    headerForm_ = carriesHeaderForm(request);
    std::string const& method = request.getMethod();
    // The header form carries a bare sample, which only PATCH can take; with the header set, even
    // GET and OPTIONS get 405.
    if (headerForm_ && method != HTTPRequest::HTTP_PATCH) {
        return HTTPResponse::HTTP_METHOD_NOT_ALLOWED;
    }
    if (method == HTTPRequest::HTTP_POST) {
        return handlePost(request);
    }
    if (method == HTTPRequest::HTTP_PATCH) {
        return handlePatch(request);
    }
    bool const get = method == HTTPRequest::HTTP_GET;
    bool const remove = method == HTTPRequest::HTTP_DELETE;
    bool const options = method == HTTPRequest::HTTP_OPTIONS;
    if (!get && !remove && !options) {
        logError(Poco::format("Could not handle API request from client %s. URI: %s Verb: %s.",
                              request.clientAddress().toString(), request.getURI(), method));
        return HTTPResponse::HTTP_BAD_REQUEST;
    }
    // For "/api/Streams/a/b" the index moves from 1 to 2 here and remainingPath returns "a.b". The
    // order matters, since remainingPath takes everything that is left.
    std::string const resource = segments_[segmentIndex_++];
    std::string const path = remainingPath();
    bool const streams = resource == "Streams";
    if (!streams && resource != "Types") {
        return HTTPResponse::HTTP_BAD_REQUEST;
    }
    // The operations below change the status when something goes wrong, so it has to start as OK.
    Status status = HTTPResponse::HTTP_OK;
    if (get) {
        streams ? GetGroupOrStream(path, status) : GetGroupOrType(path, status);
    } else if (remove) {
        // Removing a whole repository is never a client's request.
        if (path.empty()) {
            return HTTPResponse::HTTP_BAD_REQUEST;
        }
        // Reading and probing a protected path is allowed; only changes are refused.
        if (streams && isProtected(path)) {
            return HTTPResponse::HTTP_FORBIDDEN;
        }
        streams ? DeleteInstances(path, status) : DeleteTypes(path, status);
    } else {
        streams ? IsValidStreamOrGroup(path, allowedMethods, status)
                : IsValidType(path, allowedMethods, status);
    }
    return status;
}

// The common frame of POST and PATCH with an archive body. Resource and protection are checked
// before the body is read, so a refused request costs no parsing. The archive lives until the
// handle returns, which keeps the nodes usable inside it but not after. A SerializationException
// is logged with the verb and answered with 400; other exceptions go on to handleRequest.
template <class Handle>
ServiceRequestHandler::Status
ServiceRequestHandler::withRequestBody(Poco::Net::HTTPServerRequest& request, std::string const& resource,
                                       std::string const& path, char const* verb, Handle const& handle)
{
    bool const streams = resource == "Streams";
    if (!streams && resource != "Types") {
        return HTTPResponse::HTTP_BAD_REQUEST;
    }
    if (streams && isProtected(path)) {
        return HTTPResponse::HTTP_FORBIDDEN;
    }
    if (!readBody(request)) {
        return HTTPResponse::HTTP_REQUEST_ENTITY_TOO_LARGE;
    }
    std::unique_ptr<Archive> const archive = createRequestArchive();
    if (!archive) {
        return HTTPResponse::HTTP_BAD_REQUEST;
    }
    try {
        return handle(streams, archive->GetRoot());
    } catch (SerializationException const& e) {
        // The format's %s takes a std::string and not a char pointer, hence the conversion.
        logError(Poco::format("Could not deserialize %s content. Reason: %s", std::string(verb),
                              utilh::getWhat(e)));
        return HTTPResponse::HTTP_BAD_REQUEST;
    }
}

// Takes resource and path from the segments, in that order. The path names the parent group; the
// name of the new member comes from the body.
ServiceRequestHandler::Status ServiceRequestHandler::handlePost(Poco::Net::HTTPServerRequest& request)
{
    std::string const resource = segments_[segmentIndex_++];
    std::string const path = remainingPath();
    return withRequestBody(request, resource, path, "post", [&](bool streams, NodeRef const& root) {
        Status status = HTTPResponse::HTTP_BAD_REQUEST;
        streams ? PostGroupOrStream(path, root, status) : PostGroupOrType(path, root, status);
        return status;
    });
}

// Has two forms. With the header, the body is one serialized sample for the stream at the path.
// Without it, the body is an archive that holds samples for a stream or new type versions for a
// collection.
ServiceRequestHandler::Status ServiceRequestHandler::handlePatch(Poco::Net::HTTPServerRequest& request)
{
    std::string const resource = segments_[segmentIndex_++];
    std::string const path = remainingPath();
    bool const streams = resource == "Streams";
    if (headerForm_) {
        if (!streams) {
            // Logged and answered like any other failure of a request.
            throw std::invalid_argument("The X-AV-V1 form pushes into streams only, not into '" + resource +
                                        "'.");
        }
        // This branch bypasses withRequestBody and so has to check the protection itself.
        return isProtected(path) ? HTTPResponse::HTTP_FORBIDDEN : patchSample(request, path);
    }
    return withRequestBody(request, resource, path, "patch", [&](bool streams, NodeRef const& root) {
        if (!streams) {
            return PatchGroupOrType(path, root);
        }
        NodeRef const samples = root["Stream"]["Samples"];
        if (!samples.Exists()) {
            return Status(HTTPResponse::HTTP_BAD_REQUEST);
        }
        // The status is OK beforehand but PatchGroupOrStream sets it in both outcomes.
        Status status = HTTPResponse::HTTP_OK;
        PatchGroupOrStream(path, samples, status);
        return status;
    });
}

// The stream is looked up before the body is read: an unknown path is answered without reading,
// and the sample needs the stream's type to know how to deserialize the bytes.
ServiceRequestHandler::Status ServiceRequestHandler::patchSample(Poco::Net::HTTPServerRequest& request,
                                                                 std::string const& path)
{
    IStream* stream = nullptr;
    try {
        stream = &streams_.get(path);
    } catch (core::streamcore::ItemNotFoundException const&) {
        return HTTPResponse::HTTP_NOT_FOUND;
    }
    if (!readBody(request)) {
        return HTTPResponse::HTTP_REQUEST_ENTITY_TOO_LARGE;
    }
    utilh::imemstream body(body_.data(), body_.size());
    // With these flags a body that ends too early throws instead of leaving the sample partly
    // filled. The failure is answered with 400 and nothing is pushed.
    body.exceptions(std::ios_base::failbit | std::ios_base::eofbit | std::ios_base::badbit);
    Sample sample(stream->streamType());
    try {
        sample.Deserialize(body);
    } catch (std::ios_base::failure const&) {
        return HTTPResponse::HTTP_BAD_REQUEST;
    }
    stream->pushNew(sample, CallerId());
    return HTTPResponse::HTTP_OK;
}

// Joins the unread segments with dots and moves segmentIndex_ to the end, so a second call returns
// an empty path. The segments "a", "b", "c" give "a.b.c"; without segments the result is empty,
// which stands for the root.
std::string ServiceRequestHandler::remainingPath()
{
    std::string path;
    for (; segmentIndex_ < segments_.size(); ++segmentIndex_) {
        path += segments_[segmentIndex_];
        path += ".";
    }
    if (!path.empty()) {
        path.pop_back();
    }
    return path;
}

// Fills body_ with the whole body and returns false only when a body of undeclared length exceeds
// maxBodySize. bodyRead_ tells discardBody afterwards whether anything is left to read.
bool ServiceRequestHandler::readBody(Poco::Net::HTTPServerRequest& request)
{
    body_.clear();
    std::istream& in = request.stream();
    std::streamsize const declared = declaredLength(request);
    if (declared >= 0) {
        // Within the bound (checked before): read as it is, into a buffer of its size.
        body_.resize(static_cast<std::size_t>(declared));
        in.read(&body_[0], declared);
        // If the client sent less than it declared, the body shrinks to what arrived and the
        // parser decides whether that is enough.
        body_.resize(static_cast<std::size_t>(in.gcount()));
        bodyRead_ = !in.bad();
        return true;
    }
    // Of unknown length: room for one byte beyond the bound, reserved at once, so the body grows
    // without copies, and the pages a short body leaves untouched cost no memory.
    std::streamsize const room = maxBodySize + 1;
    body_.reserve(static_cast<std::size_t>(room));
    constexpr std::streamsize step = 1 << 16;
    while (in) {
        std::size_t const size = body_.size();
        // At least 1 in every round: the loop returns as soon as the size passes maxBodySize, and
        // room is one more than that. The extra byte is what tells a body of exactly maxBodySize,
        // which is accepted, from a longer one.
        std::streamsize const wanted = std::min(step, room - static_cast<std::streamsize>(size));
        body_.resize(size + static_cast<std::size_t>(wanted));
        in.read(&body_[size], wanted);
        // The last read is usually partial; cutting to gcount drops the unfilled tail. That read
        // also sets the flags that end the loop.
        body_.resize(size + static_cast<std::size_t>(in.gcount()));
        if (static_cast<std::streamsize>(body_.size()) > maxBodySize) {
            return false;
        }
    }
    bodyRead_ = !in.bad();
    return true;
}

// Parses body_, so readBody has to run first. A parser error is logged and gives a null pointer,
// which the caller answers with 400; other exceptions pass through.
std::unique_ptr<core::serialization::Archive> ServiceRequestHandler::createRequestArchive() const
{
    utilh::imemstream in(body_.data(), body_.size());
    try {
        if (transferFormat_ == TransferFormat::XML) {
            return std::make_unique<XmlArchive>(in);
        }
        return std::make_unique<JsonArchive>(in, "Root");
    } catch (core::serialization::ArchiveParserException const& e) {
        logError(Poco::format("Could not create request archive. Reason: %s", utilh::getWhat(e)));
        return nullptr;
    }
}

void ServiceRequestHandler::logError(std::string const& text) const
{
    if (logger_.error()) {
        logger_.error(text);
    }
}

// Asked for the target path before a stream is changed or deleted, and by postGroup and postStream
// again for the full path of the new member, whose name is known only from the body.
bool ServiceRequestHandler::isProtected(std::string const& path) const
{
    return isAgentOwnPath(streams_, path);
}

// An empty path is the root, so the name stands alone there; a leading separator would make it a
// different path.
std::string ServiceRequestHandler::join(std::string const& path, std::string const& name) const
{
    return path.empty() ? name : path + streams_.groupSeparator() + name;
}

// Shared by streams and types, which differ in the repository, the node name and the lookup. A
// group is tried first and wins over a member at the same path. Lookup and serialization share one
// runAtomically, so the raw pointers cannot be left dangling by a removal in between. The status
// is touched only when nothing is found.
template <class Repository, class FindMember>
void ServiceRequestHandler::getGroupOr(Repository& repository, std::string const& path,
                                       char const* memberName, FindMember const& findMember, Status& status)
{
    repository.runAtomically([&] {
        NodeRef root = result_->GetRoot();
        if (auto const* group = repository.GetGroupPtr(path)) {
            NodeRef node = root.AddNode("Group", NodeFlag::Element);
            group->Serialize(serializer_, node);
        } else if (auto const* member = findMember(path)) {
            NodeRef node = root.AddNode(memberName, NodeFlag::Element);
            member->Serialize(serializer_, node);
        } else {
            status = HTTPResponse::HTTP_NOT_FOUND;
        }
    });
}

// The node in the body, not the path, decides what is created; if both nodes are present, "Group"
// wins. The chosen method runs inside runAtomically, so its search for the parent and its
// insertion form one step.
template <class Repository>
void ServiceRequestHandler::postGroupOr(Repository& repository, std::string const& path, NodeRef const& root,
                                        Post postGroup, char const* memberName, Post postMember,
                                        Status& status)
{
    repository.runAtomically([&] {
        if (root["Group"].Exists()) {
            status = (this->*postGroup)(path, root["Group"]);
        } else if (root[memberName].Exists()) {
            status = (this->*postMember)(path, root[memberName]);
        } else {
            status = HTTPResponse::HTTP_BAD_REQUEST;
        }
    });
}

void ServiceRequestHandler::GetGroupOrStream(std::string const& path, Status& status)
{
    getGroupOr(
        streams_, path, "Stream", [this](std::string const& stream) { return streams_.getPtr(stream); },
        status);
    // Works on the finished result and not on the streams, so it can run after the repository has
    // been released. It also has no effect on a result that stayed empty after a 404.
    maskSecretEntries(result_->GetRoot());
}

void ServiceRequestHandler::GetGroupOrType(std::string const& path, Status& status)
{
    getGroupOr(
        types_, path, "TypeCollection", [this](std::string const& type) { return types_.GetPtr(type); },
        status);
}

void ServiceRequestHandler::PostGroupOrStream(std::string const& path, NodeRef const& root, Status& status)
{
    postGroupOr(streams_, path, root, &ServiceRequestHandler::postGroup, "Stream",
                &ServiceRequestHandler::postStream, status);
}

void ServiceRequestHandler::PostGroupOrType(std::string const& path, NodeRef const& root, Status& status)
{
    postGroupOr(types_, path, root, &ServiceRequestHandler::postTypeGroup, "TypeCollection",
                &ServiceRequestHandler::postTypeCollection, status);
}

// The group is built with all its content before its name can be checked. Until InsertGroup takes
// it, the unique_ptr owns it, so a refusal or an exception destroys it and leaves the parent
// unchanged.
ServiceRequestHandler::Status ServiceRequestHandler::postGroup(std::string const& path, NodeRef const& node)
{
    StreamGroup* parent = streams_.GetGroupPtr(path);
    if (parent == nullptr) {
        return HTTPResponse::HTTP_NOT_FOUND;
    }
    auto group = std::make_unique<StreamGroup>(serializer_, node, parent, types_);
    std::string const name = group->GetName();
    if (isProtected(join(path, name))) {
        return HTTPResponse::HTTP_FORBIDDEN;
    }
    parent->InsertGroup(name, group);
    // The parent keeps a group of the same name and the new one goes.
    return group ? HTTPResponse::HTTP_CONFLICT : HTTPResponse::HTTP_CREATED;
}

// Unlike a group, a stream is not built ahead: the name is read from the node first, so protection
// and duplicates are settled before the parent creates it.
ServiceRequestHandler::Status ServiceRequestHandler::postStream(std::string const& path, NodeRef const& node)
{
    StreamGroup* parent = streams_.GetGroupPtr(path);
    if (parent == nullptr) {
        return HTTPResponse::HTTP_NOT_FOUND;
    }
    using namespace core::serialization;
    std::string const name =
        serializer_.Deserialize<std::string>(node["Name"], Mandatory(), Throw(true, Poco::Logger::root()));
    if (isProtected(join(path, name))) {
        return HTTPResponse::HTTP_FORBIDDEN;
    }
    // Checked in the same runAtomically as the add below, so no other request can take the name in
    // between.
    if (parent->getPtr(name) != nullptr) {
        return HTTPResponse::HTTP_CONFLICT;
    }
    parent->add(serializer_, node, types_);
    return HTTPResponse::HTTP_CREATED;
}

// Builds a type group or a type collection from the node and lets insert put it into the parent.
// insert receives the unique_ptr by reference: empty afterwards means the parent took it, still
// filled means the name was taken.
template <class Member, class Insert>
ServiceRequestHandler::Status ServiceRequestHandler::postTypeMember(std::string const& path,
                                                                    NodeRef const& node, Insert const& insert)
{
    StreamTypeCollectionGroup* parent = types_.GetGroupPtr(path);
    if (parent == nullptr) {
        return HTTPResponse::HTTP_NOT_FOUND;
    }
    auto member = std::make_unique<Member>(serializer_, node, parent);
    std::string const name = member->GetName();
    insert(*parent, name, member);
    // The parent keeps a member of the same name and the new one goes.
    return member ? HTTPResponse::HTTP_CONFLICT : HTTPResponse::HTTP_CREATED;
}

ServiceRequestHandler::Status ServiceRequestHandler::postTypeGroup(std::string const& path,
                                                                   NodeRef const& node)
{
    return postTypeMember<StreamTypeCollectionGroup>(
        path, node, [](StreamTypeCollectionGroup& parent, std::string const& name, auto& group) {
            parent.InsertGroup(name, group);
        });
}

ServiceRequestHandler::Status ServiceRequestHandler::postTypeCollection(std::string const& path,
                                                                        NodeRef const& node)
{
    return postTypeMember<StreamTypeCollection>(
        path, node, [](StreamTypeCollectionGroup& parent, std::string const& name, auto& collection) {
            parent.InsertItem(name, collection);
        });
}

// Runs in one runAtomically, so the stream cannot be removed between two samples. Samples are
// pushed in the order of the nodes, and those pushed before an exception stay in the stream.
void ServiceRequestHandler::PatchGroupOrStream(std::string const& path, NodeRef const& samples,
                                               Status& status)
{
    streams_.runAtomically([&] {
        auto* stream = streams_.getPtr<HistoryStream>(path);
        if (stream == nullptr) {
            status = HTTPResponse::HTTP_NOT_FOUND;
            return;
        }
        for (NodeRef const& sample : samples.GetNodes()) {
            stream->pushNew(serializer_, sample, CallerId());
        }
        status = HTTPResponse::HTTP_OK;
    });
}

// Adds versions to an existing collection in three stages: read the requested versions, check them
// against the held ones, add them. The first stage needs no repository, so malformed or repeated
// versions are refused before the mutex is taken.
ServiceRequestHandler::Status ServiceRequestHandler::PatchGroupOrType(std::string const& path,
                                                                      NodeRef const& root)
{
    NodeRef const typeNodes = root["TypeCollection"]["Types"];
    if (!typeNodes.Exists()) {
        return HTTPResponse::HTTP_BAD_REQUEST;
    }
    using namespace core::serialization;
    std::vector<utils::Version> requested;
    for (NodeRef const& type : typeNodes.GetNodes()) {
        auto const version = serializer_.Deserialize<utils::Version>(type["Version"], Mandatory(),
                                                                     Throw(true, Poco::Logger::root()));
        // A version may occur once in a request: for 1.0, 2.0, 1.0 the third finds the first and
        // the answer is 409 with nothing added.
        if (std::find(requested.begin(), requested.end(), version) != requested.end()) {
            return HTTPResponse::HTTP_CONFLICT;
        }
        requested.push_back(version);
    }
    if (types_.GetPtr(path) == nullptr) {
        return HTTPResponse::HTTP_NOT_FOUND;
    }
    Status status = HTTPResponse::HTTP_OK;
    // The collection is looked up again under each hold of the mutex: it may have gone meanwhile.
    auto checkExistence = [&] {
        StreamTypeCollection const* collection = types_.GetPtr(path);
        if (collection == nullptr) {
            status = HTTPResponse::HTTP_NOT_FOUND;
            return;
        }
        for (utils::Version const& version : requested) {
            auto const& held = collection->versions;
            // Latest conflicts with any version already held and so fits an empty collection only.
            // Another version conflicts just with its equal: with 1.0 held, a request for 2.0
            // passes and one for 1.0 or Latest gives 409.
            bool const conflict = version == utils::Version::Latest()
                                      ? !held.empty()
                                      : std::find(held.begin(), held.end(), version) != held.end();
            if (conflict) {
                status = HTTPResponse::HTTP_CONFLICT;
                return;
            }
        }
    };
    auto addType = [&] {
        StreamTypeCollection* collection = types_.GetPtr(path);
        if (collection == nullptr) {
            status = HTTPResponse::HTTP_NOT_FOUND;
            return;
        }
        for (NodeRef const& type : typeNodes.GetNodes()) {
            collection->Add(serializer_, type);
        }
    };
    types_.runAtomically(checkExistence);
    // A conflict with one version keeps all of them out, since adding starts only after the whole
    // list has passed.
    if (status == HTTPResponse::HTTP_OK) {
        types_.runAtomically(addType);
    }
    return status;
}

// Use check and removal share one runAtomically, so no subscription check is outdated by another
// repository operation before Remove. A path that names neither a stream nor a group falls through
// to Remove, which reports it as 404.
void ServiceRequestHandler::DeleteInstances(std::string const& path, Status& status)
{
    streams_.runAtomically([&] {
        if (IStream const* stream = streams_.getPtr(path)) {
            if (stream->hasSubscriptions()) {
                status = HTTPResponse::HTTP_CONFLICT;
                return;
            }
        } else if (std::shared_ptr<StreamGroup> const group = streams_.group(path).lock()) {
            // The parent and the local pointer make two owners, so a count of 3 means someone else
            // holds the group. streamGroupInUse then covers the streams and subgroups inside it.
            if (group.use_count() > 2 || streamGroupInUse(*group)) {
                status = HTTPResponse::HTTP_CONFLICT;
                return;
            }
        }
        status = streams_.Remove(path) ? HTTPResponse::HTTP_OK : HTTPResponse::HTTP_NOT_FOUND;
    });
}

// Both repositories stay held from the check to the removal. Creating streams also runs under the
// stream repository, so no new stream can start to use the type in between.
void ServiceRequestHandler::DeleteTypes(std::string const& path, Status& status)
{
    // The stream repository first, as every other operation that needs both takes them.
    streams_.runAtomically([&] {
        types_.runAtomically([&] {
            if (StreamTypeCollection const* collection = types_.GetPtr(path)) {
                if (streams_.IsStreamTypeInUse(collection)) {
                    status = HTTPResponse::HTTP_CONFLICT;
                    return;
                }
            } else if (StreamTypeCollectionGroup const* group = types_.GetGroupPtr(path)) {
                if (typeGroupInUse(*group, streams_)) {
                    status = HTTPResponse::HTTP_CONFLICT;
                    return;
                }
            }
            status = types_.Remove(path) ? HTTPResponse::HTTP_OK : HTTPResponse::HTTP_NOT_FOUND;
        });
    });
}

// Answers OPTIONS: a group or stream at the path gives the full method list and leaves the status
// alone; otherwise the list is "POST" and the status 404.
void ServiceRequestHandler::IsValidStreamOrGroup(std::string const& path, std::string& methods,
                                                 Status& status)
{
    streams_.runAtomically([&] {
        if (streams_.GetGroupPtr(path) != nullptr || streams_.getPtr(path) != nullptr) {
            methods = allMethods;
        } else {
            methods = "POST";
            status = HTTPResponse::HTTP_NOT_FOUND;
        }
    });
}

void ServiceRequestHandler::IsValidType(std::string const& path, std::string& methods, Status& status)
{
    types_.runAtomically([&] {
        // The empty path is the root of the types and is accepted without a lookup.
        if (path.empty() || types_.GetPtr(path) != nullptr) {
            methods = allMethods;
        } else {
            methods = "POST";
            status = HTTPResponse::HTTP_NOT_FOUND;
        }
    });
}

} // namespace arvolt
