// Uploads 4 MB in blocks of 1 MB (MD5 off): the uploader, which announces, lists the uncommitted
// blocks, sends each block and commits, beside a raw Poco loop of the same blocks and the commit on
// one kept-alive session. Once to azurite, once to a Poco HTTPServer sink that discards the bodies.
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

void raw(Poco::Net::HTTPClientSession& session, Target const& target)
{
    std::string const suffix = target.query.empty() ? "" : "&" + target.query;
    std::string list = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><BlockList>";
    for (int i = 0; i < 4; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "%08d", i);
        list += std::string("<Latest>") + id + "</Latest>";
        Poco::Net::HTTPRequest request("PUT", target.path + "?comp=block&blockid=" + id + suffix,
                                       Poco::Net::HTTPMessage::HTTP_1_1);
        request.setKeepAlive(true);
        request.setContentLength(blockSize);
        request.set("x-ms-blob-type", "BlockBlob");
        session.sendRequest(request).write(bytes().data() + i * blockSize, blockSize);
        Poco::Net::HTTPResponse response;
        Poco::NullOutputStream discard;
        Poco::StreamCopier::copyStream(session.receiveResponse(response), discard);
        if (response.getStatus() != 201) {
            throw std::runtime_error("block refused");
        }
    }
    list += "</BlockList>";
    Poco::Net::HTTPRequest commit("PUT", target.path + "?comp=blocklist" + suffix,
                                  Poco::Net::HTTPMessage::HTTP_1_1);
    commit.setKeepAlive(true);
    commit.setContentLength(static_cast<std::streamsize>(list.size()));
    session.sendRequest(commit) << list;
    Poco::Net::HTTPResponse response;
    Poco::NullOutputStream discard;
    Poco::StreamCopier::copyStream(session.receiveResponse(response), discard);
    if (response.getStatus() != 201) {
        throw std::runtime_error("commit refused");
    }
}

struct Upload
{
    explicit Upload(std::string const& announceUrl)
    {
        std::ofstream(dir.path("bench.bin"), std::ios::binary) << bytes();
        options.announcementOptions.url = announceUrl;
        options.announcementOptions.securityContext.securityClass = "BasicAuth";
        options.storageOptions.securityContext.securityClass = "SharedAccessSignature";
        options.storageOptions.fileChunkSize = blockSize;
        uploader.init(&options, "bench-device", &status);
    }

    arvolt::testsupport::TempDir dir;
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
    Target target{"127.0.0.1", azurite()->port(), "/devstoreaccount1/uploads/raw.bin", azurite()->sas()};
    Poco::Net::HTTPClientSession session(target.host, target.port);
    session.setKeepAlive(true);
    for (auto _ : state) {
        raw(session, target);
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
        upload.uploader.uploadFile("bench", upload.dir.path("bench.bin"),
                                   "up-" + std::to_string(state.iterations()));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileSize));
    state.SetLabel("baseline=BM_RawPocoToAzurite goal=1.25");
}

void BM_RawPocoToSink(benchmark::State& state)
{
    Endpoint sink("");
    Target target{"127.0.0.1", sink.port(), "/c/raw.bin", "sig=x"};
    Poco::Net::HTTPClientSession session(target.host, target.port);
    session.setKeepAlive(true);
    for (auto _ : state) {
        raw(session, target);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileSize));
}

void BM_UploaderToSink(benchmark::State& state)
{
    Endpoint sink("");
    Upload upload("http://127.0.0.1:" + std::to_string(sink.port()) + "/announce");
    for (auto _ : state) {
        upload.uploader.uploadFile("bench", upload.dir.path("bench.bin"), "up.bin");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileSize));
    state.SetLabel("baseline=BM_RawPocoToSink goal=1.67");
}

} // namespace

// Loopback transfers vary from run to run: the ratio is taken on the fastest of five.
BENCHMARK(BM_RawPocoToAzurite)->UseRealTime()->Repetitions(5)->DisplayAggregatesOnly(true);
BENCHMARK(BM_UploaderToAzurite)->UseRealTime()->Repetitions(5)->DisplayAggregatesOnly(true);
BENCHMARK(BM_RawPocoToSink)->UseRealTime()->Repetitions(5)->DisplayAggregatesOnly(true);
BENCHMARK(BM_UploaderToSink)->UseRealTime()->Repetitions(5)->DisplayAggregatesOnly(true);
