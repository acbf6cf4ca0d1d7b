/*
 * Supplies the headers and body of a PUT whose text a derived class has put into body_; the text
 * must be complete before the request starts, since length and content are both read from it.
 */
#include "TextPutRequest.h"

#include <Poco/Net/HTTPRequest.h>

#include <ostream>

namespace file_transfer {

TextPutRequest::TextPutRequest(std::string contentType) : contentType_(std::move(contentType)) {}

TextPutRequest::TextPutRequest(rest::SecurityContextOptions const& securityContext, std::string contentType)
    : rest::RestRequestPut(securityContext), contentType_(std::move(contentType))
{
}

TextPutRequest::~TextPutRequest() = default;

void TextPutRequest::updateHeaders(Poco::Net::HTTPRequest& request)
{
    rest::RestRequestPut::updateHeaders(request);
    request.setKeepAlive(true);
    // The size counts bytes, not characters, as Content-Length requires.
    request.setContentLength(static_cast<std::streamsize>(body_.size()));
    request.setContentType(contentType_);
}

void TextPutRequest::injectBody(std::ostream& out)
{
    out << body_;
}

} // namespace file_transfer
