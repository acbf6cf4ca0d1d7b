/*
 * Streams a file, or one block of it, from disk into a PUT request. execute stores the path,
 * offset and block index, measures the body and starts the exchange; updateHeaders and injectBody
 * then work from those members, so one object serves one request at a time. The MD5 pass and the
 * body pass each open the file afresh and share copier_, whose abort flag stays set until
 * resetAbort.
 */
#include "PutFileRequest.h"

#include "BlobHelper.h"

#include <rest/RestRequestException.h>

#include <Poco/Base64Encoder.h>
#include <Poco/DigestStream.h>
#include <Poco/FileStream.h>
#include <Poco/MD5Engine.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/NullStream.h>

#include <algorithm>
#include <sstream>

namespace file_transfer {

namespace {

unsigned const pieceSize = 8192;

std::runtime_error changedWhileSent(std::string const& filePath)
{
    return std::runtime_error("The file " + filePath + " changed while it was sent");
}

} // namespace

PutFileRequest::PutFileRequest(unsigned chunkSize) : chunkSize_(chunkSize) {}

PutFileRequest::PutFileRequest(rest::SecurityContextOptions const& securityContext, unsigned chunkSize)
    : rest::RestRequestPut(securityContext), chunkSize_(chunkSize)
{
}

PutFileRequest::~PutFileRequest() = default;

void PutFileRequest::updateHeaders(Poco::Net::HTTPRequest& request)
{
    rest::RestRequestPut::updateHeaders(request);
    request.setKeepAlive(true);
    request.setContentLength64(static_cast<Poco::Int64>(bodyLength_));
    request.set("x-ms-blob-type", "BlockBlob");
    if (md5Enabled_) {
        // This reads the whole body once for the digest, in addition to the read in injectBody
        // that sends it.
        request.set("Content-MD5", calculateMD5());
    }
}

void PutFileRequest::injectBody(std::ostream& out)
{
    Poco::FileInputStream in(filePath_);
    if (isChunk()) {
        in.seekg(static_cast<std::streamoff>(offset_));
    }
    std::streamsize const copied = copier_.copyStream(in, out, bodyLength_, pieceSize);
    // An aborted copy is usually short as well, so the abort is tested first; otherwise a cancel
    // would be reported as a changed file.
    if (copier_.isAborted()) {
        throw rest::RestRequestAbortedException();
    }
    // A body shorter than its Content-Length would leave the server waiting.
    if (copied != static_cast<std::streamsize>(bodyLength_)) {
        throw changedWhileSent(filePath_);
    }
}

void PutFileRequest::abort()
{
    // A request may be busy in the local copy or in the exchange, so both are stopped.
    copier_.abort();
    rest::RestRequestPut::abort();
}

void PutFileRequest::execute(std::string const& url, std::string const& filePath, std::string const& blobName,
                             std::uint64_t const& offset, int blockIndex)
{
    filePath_ = filePath;
    offset_ = offset;
    blockIndex_ = blockIndex;
    // The three fields above must be set first, since the length depends on them.
    bodyLength_ = calculateBodyLength();
    // A block that would be empty: the file has become shorter than the block's offset.
    if (isChunk() && bodyLength_ == 0) {
        throw changedWhileSent(filePath_);
    }
    std::string query;
    if (isChunk()) {
        query = "comp=block&blockid=" + BlobHelper::getChunkName(blockIndex) + "&";
    }
    Poco::NullOutputStream answer;
    rest::RestRequestPut::execute(BlobHelper::storageTarget(url, blobName, query), answer);
}

void PutFileRequest::execute(std::string const& url, std::string const& filePath, std::string const& blobName,
                             int blockIndex)
{
    execute(url, filePath, blobName, 0, blockIndex);
}

void PutFileRequest::enableMD5Calculation(bool enabled)
{
    md5Enabled_ = enabled;
}

void PutFileRequest::resetAbort()
{
    copier_.reset();
    rest::RestRequestPut::resetAbort();
}

bool PutFileRequest::isChunk() const
{
    return blockIndex_ >= 0;
}

std::uint32_t PutFileRequest::calculateBodyLength()
{
    Poco::FileInputStream in(filePath_);
    in.seekg(0, std::ios::end);
    std::uint64_t const size = static_cast<std::uint64_t>(in.tellg());
    if (!isChunk()) {
        return static_cast<std::uint32_t>(size);
    }
    // Without this test the unsigned subtraction below would wrap when the file is shorter than
    // the offset.
    if (size < offset_) {
        return 0;
    }
    // With blocks of 1000000 bytes, a file of 2500000 gives 500000 at offset 2000000 and 0 at
    // offset 2500000, which execute rejects.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(size - offset_, chunkSize_));
}

std::string PutFileRequest::calculateMD5()
{
    Poco::FileInputStream in(filePath_);
    if (isChunk()) {
        in.seekg(static_cast<std::streamoff>(offset_));
    }
    Poco::MD5Engine engine;
    Poco::DigestOutputStream digest(engine);
    copier_.copyStream(in, digest, bodyLength_, pieceSize);
    // The digest stream buffers, so the last bytes reach the engine only with the flush.
    digest.flush();
    if (copier_.isAborted()) {
        throw rest::RestRequestAbortedException();
    }
    std::ostringstream text;
    Poco::Base64Encoder encoder(text);
    // Zero turns line breaks off, as a header value must stay on one line; the 16 digest bytes
    // become 24 characters, the padding being written by close.
    encoder.rdbuf()->setLineLength(0);
    Poco::DigestEngine::Digest const& bytes = engine.digest();
    encoder.write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    encoder.close();
    return text.str();
}

} // namespace file_transfer
