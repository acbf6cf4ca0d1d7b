#pragma once

#include <arvolt/service/ServiceForward.h>

#include <Poco/Net/HTTPRequestHandler.h>

#include <string>
#include <vector>

namespace arvolt {

// Answers a GET with a file below the web page folder, relative to the working directory.
class FileRequestHandler : public Poco::Net::HTTPRequestHandler
{
public:
    FileRequestHandler(Poco::Logger& logger, std::vector<std::string> segments, std::string webPageFolder,
                       bool allowCrossDomainAccess);

    void handleRequest(Poco::Net::HTTPServerRequest& request,
                       Poco::Net::HTTPServerResponse& response) override;

    // The folder, then "/" and each segment from the first file segment on ("." and ".." add only
    // their "/"), without a leading "/".
    std::string filePath() const;

private:
    Poco::Logger& logger_;
    std::size_t firstFileSegment_;
    std::vector<std::string> segments_;
    std::string webPageFolder_;
    bool allowCrossDomainAccess_;
};

} // namespace arvolt
