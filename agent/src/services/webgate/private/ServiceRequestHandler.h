#pragma once

#include "RestOptions.h"

#include <arvolt/serialization/Archive.h>
#include <arvolt/serialization/NodeRef.h>
#include <arvolt/serialization/Serializer.h>
#include <arvolt/service/ServiceForward.h>

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPResponse.h>

#include <ios>

#include <memory>
#include <string>
#include <vector>

namespace arvolt {

// The stream API: "Streams" and "Types" below the service root, addressed by the segments after
// the resource joined with "."; bodies in the instance's transfer format, or one sample in its
// byte form with the header "X-AV-V1". One handler serves one request.
class ServiceRequestHandler : public Poco::Net::HTTPRequestHandler
{
public:
    using Status = Poco::Net::HTTPResponse::HTTPStatus;
    using Archive = core::serialization::Archive;
    using NodeRef = core::serialization::NodeRef;

    // A request body longer than this is answered 413 without being parsed; a declared one before a
    // byte of it is read. Far above what the system itself sends: one sample or one configuration.
    static constexpr std::streamsize maxBodySize = 4 << 20;

    ServiceRequestHandler(Poco::Logger& logger, std::vector<std::string> segments,
                          core::streamcore::StreamRepository& streamRepository,
                          core::streamcore::StreamTypeRepository& streamTypeRepository,
                          TransferFormat transferFormat, bool allowCrossDomainAccess);

    void handleRequest(Poco::Net::HTTPServerRequest& request,
                       Poco::Net::HTTPServerResponse& response) override;

private:
    Status dispatch(Poco::Net::HTTPServerRequest& request, std::string& allowedMethods);
    Status handlePost(Poco::Net::HTTPServerRequest& request);
    Status handlePatch(Poco::Net::HTTPServerRequest& request);
    // Refuses a resource other than "Streams" and "Types", a protected stream path, a body too long
    // or one that does not parse; hands the parsed body to handle(streams, root) otherwise. A
    // serialization failure of handle is logged and answered 400.
    template <class Handle>
    Status withRequestBody(Poco::Net::HTTPServerRequest& request, std::string const& resource,
                           std::string const& path, char const* verb, Handle const& handle);
    Status patchSample(Poco::Net::HTTPServerRequest& request, std::string const& resource);
    std::string remainingPath();
    // Reads the whole body into body_; false when it is longer than maxBodySize.
    bool readBody(Poco::Net::HTTPServerRequest& request);
    // Parses body_ in the transfer format; null when it does not parse.
    std::unique_ptr<Archive> createRequestArchive() const;
    void logError(std::string const& text) const;

    void GetGroupOrStream(std::string const& path, Status& status);
    void GetGroupOrType(std::string const& path, Status& status);
    void PostGroupOrStream(std::string const& path, NodeRef const& root, Status& status);
    void PostGroupOrType(std::string const& path, NodeRef const& root, Status& status);
    void PatchGroupOrStream(std::string const& path, NodeRef const& samples, Status& status);
    Status PatchGroupOrType(std::string const& path, NodeRef const& root);
    void DeleteInstances(std::string const& path, Status& status);
    void DeleteTypes(std::string const& path, Status& status);
    void IsValidStreamOrGroup(std::string const& path, std::string& methods, Status& status);
    void IsValidType(std::string const& path, std::string& methods, Status& status);

    // Under the repository's lock: writes the group at the path as "Group", or else the member
    // findMember finds there (a stream or a type collection) as memberName; 404 when neither is.
    template <class Repository, class FindMember>
    void getGroupOr(Repository& repository, std::string const& path, char const* memberName,
                    FindMember const& findMember, Status& status);
    using Post = Status (ServiceRequestHandler::*)(std::string const& path, NodeRef const& node);
    // Under the repository's lock: posts the body's "Group", or else its memberName; 400 for neither.
    template <class Repository>
    void postGroupOr(Repository& repository, std::string const& path, NodeRef const& root, Post postGroup,
                     char const* memberName, Post postMember, Status& status);

    Status postGroup(std::string const& path, NodeRef const& node);
    Status postStream(std::string const& path, NodeRef const& node);
    // Parses a new Member below the type group at the path and hands it to insert under its own name.
    template <class Member, class Insert>
    Status postTypeMember(std::string const& path, NodeRef const& node, Insert const& insert);
    Status postTypeGroup(std::string const& path, NodeRef const& node);
    Status postTypeCollection(std::string const& path, NodeRef const& node);

    // Whether a remote writer must leave the path of the stream repository alone.
    bool isProtected(std::string const& path) const;
    std::string join(std::string const& path, std::string const& name) const;

    Poco::Logger& logger_;
    unsigned segmentIndex_;
    std::vector<std::string> segments_;
    core::streamcore::StreamRepository& streams_;
    core::streamcore::StreamTypeRepository& types_;
    TransferFormat transferFormat_;
    bool allowCrossDomainAccess_;
    std::shared_ptr<Archive> result_;
    core::serialization::Serializer<core::serialization::NodeRef> const serializer_;
    bool headerForm_;
    std::string body_;
    bool bodyRead_; // to its end
};

} // namespace arvolt
