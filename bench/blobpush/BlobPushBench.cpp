// Uploads a 4 MB file in blocks of 1 MB (MD5 off): the uploader, which announces, lists the uncommitted
// blocks, sends each block and commits, beside the same exchanges written by hand with Poco: each on a
// session of its own, as the rest library opens one for every request, the blocks read from the same
// file. Once to azurite, once to a Poco HTTPServer sink that discards the bodies.
#include "FileUploader.h"

#include <arvolt/testsupport/Azurite.h>
#include <arvolt/testsupport/Programs.h>
#include <arvolt/testsupport/TempDir.h>

#include <Poco/AutoPtr.h>
#include <Poco/Logger.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/NullChannel.h>
#include <Poco/NullStream.h>
#include <Poco/StreamCopier.h>

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

std::uint32_t const blockSize = 1000000;
std::size_t const fileSize = 4 * blockSize;

std::string const& bytes()
{
    static std::string const data = [] {
        std::string b(fileSize, '\0');
        for (std::size_t i = 0; i < b.size(); ++i) {
            b[i] = static_cast<char>(i * 31 % 251);
        }
        return b;
    }();
    return data;
}

// Answers the announcement with the storage URL, a block list query with 404 and everything else
// with 201, discarding every body.
class SinkHandler : public Poco::Net::HTTPRequestHandler
{
public:
    explicit SinkHandler(std::string const& storageUrl) : storageUrl_(storageUrl) {}

    void handleRequest(Poco::Net::HTTPServerRequest& request,
                       Poco::Net::HTTPServerResponse& response) override
    {
        Poco::NullOutputStream discard;
        Poco::StreamCopier::copyStream(request.stream(), discard);
        std::string body;
        if (request.getURI().rfind("/announce", 0) == 0) {
            response.setStatus(Poco::Net::HTTPResponse::HTTP_OK);
            body = "{\"storageUrl\":\"" + storageUrl_ + "\"}";
        } else if (request.getMethod() == "GET") {
            response.setStatus(Poco::Net::HTTPResponse::HTTP_NOT_FOUND);
        } else {
            response.setStatus(Poco::Net::HTTPResponse::HTTP_CREATED);
        }
        response.setContentLength(static_cast<std::streamsize>(body.size()));
        response.send() << body;
    }

private:
    std::string storageUrl_;
};

class SinkFactory : public Poco::Net::HTTPRequestHandlerFactory
{
public:
    explicit SinkFactory(std::string const& storageUrl) : storageUrl_(storageUrl) {}
    Poco::Net::HTTPRequestHandler* createRequestHandler(Poco::Net::HTTPServerRequest const&) override
    {
        return new SinkHandler(storageUrl_);
    }

private:
    std::string storageUrl_;
};

// A server on a free port answering the announcement (and, for the sink, the storage requests).
struct Endpoint
{
    explicit Endpoint(std::string const& storageUrl)
        : socket(Poco::Net::SocketAddress("127.0.0.1", 0)),
          server(new SinkFactory(storageUrl.empty() ? sinkUrl() : storageUrl), socket, params())
    {
        server.start();
    }
    ~Endpoint() { server.stopAll(true); }

    static Poco::Net::HTTPServerParams* params()
    {
        Poco::Net::HTTPServerParams* p = new Poco::Net::HTTPServerParams;
        p->setKeepAlive(true);
        return p;
    }
    std::uint16_t port() const { return socket.address().port(); }
    std::string sinkUrl() const
    {
        return "http://127.0.0.1:" + std::to_string(port()) + "/c/<blobname>?sig=x";
    }

    Poco::Net::ServerSocket socket;
    Poco::Net::HTTPServer server;
};

struct Target
{
    std::string host = "127.0.0.1";
    std::uint16_t port = 0;
    std::string path;  // of the blob
    std::string query; // without "?", may be empty
};

// The file the uploads send, on disk as the uploader reads it.
struct BenchFile
{
    BenchFile() : path(dir.write("bench.bin", bytes())) {}
    arvolt::testsupport::TempDir dir;
    std::string path;
};

// One exchange on a session of its own, as the rest library opens one for every request; the answer
// is read whole. The status of the answer.
int exchange(std::string const& host, std::uint16_t port, std::string const& method,
             std::string const& target, std::string const& body, bool block = false)
{
    Poco::Net::HTTPClientSession session(host, port);
    Poco::Net::HTTPRequest request(method, target, Poco::Net::HTTPMessage::HTTP_1_1);
    request.setKeepAlive(true);
    if (method != Poco::Net::HTTPRequest::HTTP_GET) {
        request.setContentLength(static_cast<std::streamsize>(body.size()));
    }
    if (block) {
        request.set("x-ms-blob-type", "BlockBlob");
    }
    session.sendRequest(request) << body;
    Poco::Net::HTTPResponse response;
    Poco::NullOutputStream discard;
    Poco::StreamCopier::copyStream(session.receiveResponse(response), discard);
    return response.getStatus();
}

// By hand, the exchanges the protocol makes the uploader do: the announcement, the query of the
// uncommitted blocks, each block read from the file and sent, and the commit.
void raw(std::uint16_t announcePort, Target const& target, std::string const& file)
{
    if (exchange("127.0.0.1", announcePort, "PUT", "/announce",
                 "{\"deviceId\":\"bench-device\",\"projectId\":\"bench\"}") != 200) {
        throw std::runtime_error("announcement refused");
    }
    std::string const suffix = target.query.empty() ? "" : "&" + target.query;
    int const listed = exchange(target.host, target.port, "GET",
                                target.path + "?comp=blocklist&blocklisttype=uncommitted" + suffix, "");
    if (listed != 200 && listed != 404) {
        throw std::runtime_error("block list refused");
    }
    std::ifstream in(file, std::ios::binary);
    std::string block(blockSize, '\0');
    std::string list = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><BlockList>";
    for (int i = 0; i < 4; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "%08d", i);
        list += std::string("<Latest>") + id + "</Latest>";
        in.read(&block[0], blockSize);
        if (exchange(target.host, target.port, "PUT", target.path + "?comp=block&blockid=" + id + suffix,
                     block, true) != 201) {
            throw std::runtime_error("block refused");
        }
    }
    list += "</BlockList>";
    if (exchange(target.host, target.port, "PUT", target.path + "?comp=blocklist" + suffix, list) != 201) {
        throw std::runtime_error("commit refused");
    }
}

struct Upload
{
    explicit Upload(std::string const& announceUrl)
    {
        options.announcementOptions.url = announceUrl;
        options.announcementOptions.securityContext.securityClass = "BasicAuth";
        options.storageOptions.securityContext.securityClass = "SharedAccessSignature";
        options.storageOptions.fileChunkSize = blockSize;
        uploader.init(&options, "bench-device", &status);
    }

    BenchFile file;
    file_transfer::ConfigOptions options;
    file_transfer::TransferStatus status;
    file_transfer::FileUploader uploader{Poco::Logger::get("blobpush-bench")};
};

arvolt::testsupport::Azurite* azurite()
{
    static std::unique_ptr<arvolt::testsupport::Azurite> server = [] {
        Poco::Logger::root().setChannel(Poco::AutoPtr<Poco::Channel>(new Poco::NullChannel));
        return arvolt::testsupport::Azurite::missing().empty()
                   ? std::unique_ptr<arvolt::testsupport::Azurite>(new arvolt::testsupport::Azurite)
                   : nullptr;
    }();
    return server.get();
}

void BM_RawPocoToAzurite(benchmark::State& state)
{
    if (!azurite()) {
        state.SkipWithError(arvolt::testsupport::Azurite::missing().c_str());
        return;
    }
    Endpoint announce(azurite()->storageUrl());
    BenchFile file;
    Target target{"127.0.0.1", azurite()->port(), "/devstoreaccount1/uploads/raw.bin", azurite()->sas()};
    for (auto _ : state) {
        raw(announce.port(), target, file.path);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileSize));
}

void BM_UploaderToAzurite(benchmark::State& state)
{
    if (!azurite()) {
        state.SkipWithError(arvolt::testsupport::Azurite::missing().c_str());
        return;
    }
    Endpoint announce(azurite()->storageUrl());
    Upload upload("http://127.0.0.1:" + std::to_string(announce.port()) + "/announce");
    for (auto _ : state) {
        // A new blob name each time, so no uncommitted blocks are resumed.
        upload.uploader.uploadFile("bench", upload.file.path, "up-" + std::to_string(state.iterations()));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileSize));
    state.SetLabel("baseline=BM_RawPocoToAzurite goal=1.25 judged=median");
}

void BM_RawPocoToSink(benchmark::State& state)
{
    Endpoint sink("");
    BenchFile file;
    Target target{"127.0.0.1", sink.port(), "/c/raw.bin", "sig=x"};
    for (auto _ : state) {
        raw(sink.port(), target, file.path);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileSize));
}

void BM_UploaderToSink(benchmark::State& state)
{
    Endpoint sink("");
    Upload upload("http://127.0.0.1:" + std::to_string(sink.port()) + "/announce");
    for (auto _ : state) {
        upload.uploader.uploadFile("bench", upload.file.path, "up.bin");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileSize));
    state.SetLabel("baseline=BM_RawPocoToSink goal=1.67 judged=median");
}

} // namespace

// Both servers swing with the machine's load: each pair runs interleaved repetitions of a fixed count
// of uploads (left to the library, the count would be fixed by a first upload that also starts the
// server), judged on the median of each: a rare quiet spell makes one repetition of either side far
// faster than the rest. Azurite, which handles both sides on its one thread and swings most, on 41
// repetitions of two uploads; the sink on 15 of four.
BENCHMARK(BM_RawPocoToAzurite)->UseRealTime()->Iterations(2)->Repetitions(41)->DisplayAggregatesOnly(true);
BENCHMARK(BM_UploaderToAzurite)->UseRealTime()->Iterations(2)->Repetitions(41)->DisplayAggregatesOnly(true);
BENCHMARK(BM_RawPocoToSink)->UseRealTime()->Iterations(4)->Repetitions(15)->DisplayAggregatesOnly(true);
BENCHMARK(BM_UploaderToSink)->UseRealTime()->Iterations(4)->Repetitions(15)->DisplayAggregatesOnly(true);
