/*
 * Serves static files to GET requests and answers any other verb with 405. The constructor stores
 * the URI segments, filePath turns them into a path below the web page folder, and handleRequest
 * sends that file. A missing file, a folder or a failed read ends in one catch block, which logs
 * the reason and answers 404.
 */
#include "FileRequestHandler.h"

#include "CrossOrigin.h"

#include <utilh/getWhat.h>

#include <Poco/File.h>
#include <Poco/Format.h>
#include <Poco/Logger.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>

#include <exception>

namespace arvolt {

FileRequestHandler::FileRequestHandler(Poco::Logger& logger, std::vector<std::string> segments,
                                       std::string webPageFolder, bool allowCrossDomainAccess)
    : logger_(logger), firstFileSegment_(0), segments_(std::move(segments)),
      webPageFolder_(std::move(webPageFolder)), allowCrossDomainAccess_(allowCrossDomainAccess)
{
}

// With the folder "/web" and the segments "a", "..", "b.html" the path grows to "/web/a//b.html"
// and is returned as "web/a//b.html": the dot segment leaves an empty step and does not climb.
std::string FileRequestHandler::filePath() const
{
    std::string path = webPageFolder_;
    for (std::size_t i = firstFileSegment_; i < segments_.size(); ++i) {
        path += "/";
        if (segments_[i] != "." && segments_[i] != "..") {
            path += segments_[i];
        }
    }
    if (!path.empty() && path[0] == '/') {
        path.erase(0, 1);
    }
    return path;
}

void FileRequestHandler::handleRequest(Poco::Net::HTTPServerRequest& request,
                                       Poco::Net::HTTPServerResponse& response)
{
    if (logger_.information()) {
        logger_.information(Poco::format("File request from client %s. URI: %s Verb: %s",
                                         request.clientAddress().toString(), request.getURI(),
                                         request.getMethod()));
    }
    if (request.getMethod() != Poco::Net::HTTPRequest::HTTP_GET) {
        // Static files are read only; a client gets a defined answer instead of a dropped request.
        response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_METHOD_NOT_ALLOWED);
        response.set("Allow", "GET");
        response.setContentLength(0);
        response.send();
        return;
    }
    std::string const path = filePath();
    try {
        // The parameter is a non-const reference, so it needs a variable; its value goes unused
        // because only GET gets this far.
        std::string noMethods;
        SetACAPIfNeeded(request, response, allowCrossDomainAccess_, noMethods);
        // A folder would be announced with its own size and then fail while being read.
        if (Poco::File(path).isDirectory()) {
            throw Poco::FileNotFoundException(path);
        }
        response.sendFile(path, "");
    } catch (std::exception const& e) {
        if (logger_.error()) {
            logger_.error(
                Poco::format("Could not send file with path '%s'. Reason: %s", path, utilh::getWhat(e)));
        }
        // sendFile can fail after the header has gone out, and then no second answer may follow on
        // the same response.
        if (!response.sent()) {
            response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_NOT_FOUND);
            response.sendBuffer("Not Found\n", 10);
        }
    }
}

} // namespace arvolt
