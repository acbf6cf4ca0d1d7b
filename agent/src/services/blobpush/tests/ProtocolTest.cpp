/*
 * Checks the block upload code from the pure helpers up to whole HTTP exchanges. The first tests
 * need no network: they cover block names, URL building, block counts, file checks and the stream
 * copier. The StorageRequests tests share one capturing HTTP server, whose recorded requests are
 * cleared before each test; typically they set an answer, run a request and compare what arrived.
 * Two tests use other peers instead, one sending overlong answers and one that stops reading.
 * Abort is tested in the copier, before a request and in the middle of a body, because the flag
 * stays set until it is reset.
 */
#include "AnnouncementRequest.h"
#include "BlobHelper.h"
#include "GetBlockListRequest.h"
#include "PutBlockListRequest.h"
#include "PutFileRequest.h"
#include "StreamCopier.h"

#include <arvolt/serialization/SerializationException.h>
#include <arvolt/testsupport/CapturingHttpServer.h>
#include <arvolt/testsupport/HostilePeer.h>
#include <arvolt/testsupport/ResidentGrowth.h>
#include <arvolt/testsupport/TempDir.h>
#include <arvolt/testsupport/WaitUntil.h>
#include <rest/RestRequestException.h>

#include <Poco/Base64Encoder.h>
#include <Poco/Exception.h>
#include <Poco/MD5Engine.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using arvolt::testsupport::CapturedRequest;
using arvolt::testsupport::CapturingHttpServer;
using arvolt::testsupport::HostilePeer;
using file_transfer::BlobHelper;

// Computes the expected digest with the library alone, so the value that PutFileRequest reports is
// compared with an independent one. The result has 24 characters: 16 digest bytes in groups of
// three, with padding.
std::string md5Base64(std::string const& bytes)
{
    Poco::MD5Engine engine;
    engine.update(bytes);
    std::ostringstream text;
    Poco::Base64Encoder encoder(text);
    // A line length of 0 turns off the encoder's line breaks, so the text stays on one line.
    encoder.rdbuf()->setLineLength(0);
    // The reference points into the engine, which must therefore outlive the write below.
    Poco::DigestEngine::Digest const& digest = engine.digest();
    encoder.write(reinterpret_cast<char const*>(digest.data()), static_cast<std::streamsize>(digest.size()));
    // Closing writes out the last, incomplete group. Sixteen bytes are five groups of three and
    // one byte over, so without this the final four characters would be missing.
    encoder.close();
    return text.str();
}

// The letters repeat every 26 bytes, a period that does not divide the piece sizes used here. A
// piece taken from the wrong place therefore shows up: byte 8192 is 'c' and byte 9000 is 'e', not
// 'a'.
std::string pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>('a' + i % 26);
    }
    return bytes;
}

// Block names are padded to eight digits but never cut, so 123456789 keeps all nine. A path that
// ends in a separator has no name part and gives an empty name.
TEST(BlobHelper, BlockIdsAndNames)
{
    EXPECT_EQ(BlobHelper::getChunkName(0), "00000000");
    EXPECT_EQ(BlobHelper::getChunkName(7), "00000007");
    EXPECT_EQ(BlobHelper::getChunkName(12), "00000012");
    EXPECT_EQ(BlobHelper::getChunkName(123456789), "123456789");
    EXPECT_EQ(BlobHelper::getName("/data/scans/scan 1.bin"), "scan 1.bin");
    EXPECT_EQ(BlobHelper::getName("/data/scans/"), "");
}

// The extra query text goes in directly after the question mark that follows each placeholder,
// ahead of the parameters already there. A URL without a placeholder comes back unchanged, without
// the extra text.
TEST(BlobHelper, StorageTargetReplacesEveryPlaceholderWithTheEncodedName)
{
    struct Case
    {
        char const* url;
        char const* name;
        char const* expected;
    };
    for (Case const& c : {
             Case{"http://h/c/<blobname>?sig=1", "scan.bin", "http://h/c/scan.bin?comp=x&sig=1"},
             Case{"http://h/<blobname>?a/<blobname>?b", "n", "http://h/n?comp=x&a/n?comp=x&b"},
             Case{"http://h/c/fixed?sig=1", "n", "http://h/c/fixed?sig=1"},
             // A blank, a query or a path separator in the name stay inside its path segment.
             Case{"http://h/c/<blobname>?sig=1", "scan 1.bin", "http://h/c/scan%201.bin?comp=x&sig=1"},
             Case{"http://h/c/<blobname>?sig=1", "a?sig=forged&b",
                  "http://h/c/a%3Fsig%3Dforged%26b?comp=x&sig=1"},
             Case{"http://h/c/<blobname>?sig=1", "../x#y", "http://h/c/..%2Fx%23y?comp=x&sig=1"},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BlobHelper::storageTarget(c.url, c.name, "comp=x&"), c.expected);
    }
}

// Reports a made-up file size, so the block arithmetic can be tried with sizes such as 5000000000
// without creating a file. It works because getNumberOfChunks gets the size through the virtual
// getFileSize.
class SizedHelper : public BlobHelper
{
public:
    explicit SizedHelper(std::uint64_t size) : size_(size) {}
    std::uint64_t getFileSize(std::string const&) const override { return size_; }

private:
    std::uint64_t size_;
};

// The count is the rest of the file after the offset, divided by the block size and rounded up:
// 2500000 bytes from offset 2000000 leave 500000, which is one block. An offset past the end must
// give 0 and not an unsigned wraparound. The 5000000000 case has a size that does not fit in 32
// bits.
TEST(BlobHelper, BlocksStillToSend)
{
    struct Case
    {
        std::uint64_t size;
        unsigned chunk;
        std::uint64_t offset;
        std::uint32_t expected;
    };
    for (Case const& c :
         {Case{0, 1000000, 0, 0}, Case{1000000, 1000000, 0, 1}, Case{1000001, 1000000, 0, 2},
          Case{2500000, 1000000, 0, 3}, Case{2500000, 1000000, 2000000, 1},
          Case{2500000, 1000000, 3000000, 0}, Case{5000000000ull, 1000000, 0, 5000}, Case{10, 1, 0, 10}}) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(SizedHelper(c.size).getNumberOfChunks("any", c.chunk, c.offset), c.expected);
    }
    arvolt::testsupport::TempDir dir;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before its size is read.
    std::ofstream(dir.path("f")) << "12345";
    EXPECT_EQ(BlobHelper().getFileSize(dir.path("f")), 5u);
}

// Calls abort on the copier when the first piece arrives.
class AbortingBuffer : public std::stringbuf
{
public:
    explicit AbortingBuffer(file_transfer::StreamCopier& copier) : copier_(copier) {}

protected:
    // Sets the flag first but still stores the piece, so the write under way succeeds and the
    // copier can notice the abort only afterwards.
    std::streamsize xsputn(char const* s, std::streamsize n) override
    {
        copier_.abort();
        return std::stringbuf::xsputn(s, n);
    }

private:
    // Held by reference, so the copier must outlive this buffer.
    file_transfer::StreamCopier& copier_;
};

TEST(BlobHelper, OnlyARegularFileIsSent)
{
    arvolt::testsupport::TempDir dir;
    std::string const file = dir.path("scan.bin");
    std::ofstream(file) << "bytes";
    std::string const folder = dir.path("folder");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    std::string const fifo = dir.path("pipe");
    // Opening a pipe for reading normally blocks until a writer appears, so a check that simply
    // opened the path would hang here instead of failing.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string const link = dir.path("link.bin");
    // The link is accepted because what counts is the file it leads to, not the link itself.
    ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
    struct Case
    {
        std::string path;
        std::string error; // displayText; empty: accepted
    };
    Case const cases[] = {
        {file, ""},
        {link, ""},
        {folder, "Access to file denied: " + folder + ": not a regular file"},
        {folder + "/", "Access to file denied: " + folder + "/: not a regular file"},
        // The I/O library would drop the separator and find the file.
        {file + "/", "Access to file denied: " + file + "/: not a regular file"},
        {fifo, "Access to file denied: " + fifo + ": not a regular file"},
        {dir.path("missing.bin"), "File not found: " + dir.path("missing.bin")},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            BlobHelper::checkRegularFile(c.path);
            // Reached only if the path was accepted. A path that should have been refused then
            // fails here, because its expected message is not empty.
            EXPECT_EQ(c.error, "");
        } catch (Poco::Exception const& e) {
            EXPECT_EQ(e.displayText(), c.error);
        }
    }
    // The loop catches the base class and compares only the text; this pins down the exception
    // type that callers can catch for a missing file.
    EXPECT_THROW(BlobHelper::checkRegularFile(dir.path("missing.bin")), Poco::FileNotFoundException);
}

// The third argument of copyStream limits the bytes copied, with 0 meaning no limit, and the
// fourth is the piece size. The return value is the number of bytes copied.
TEST(StreamCopier, CopiesUpToTheLimitAndStopsAfterAnAbort)
{
    file_transfer::StreamCopier copier;
    // Three full pieces and five bytes, 24581 in all, so the last read comes up short.
    std::string const input = pattern(3 * 8192 + 5);
    {
        std::istringstream in(input);
        std::ostringstream out;
        EXPECT_EQ(copier.copyStream(in, out, 0, 8192), static_cast<std::streamsize>(input.size()));
        EXPECT_EQ(out.str(), input);
    }
    {
        std::istringstream in(input);
        std::ostringstream out;
        // The limit is not a multiple of the piece size: after 8192 bytes, the second piece must
        // be cut to 1808.
        EXPECT_EQ(copier.copyStream(in, out, 10000, 8192), 10000);
        EXPECT_EQ(out.str(), input.substr(0, 10000));
    }
    {
        std::istringstream in(input);
        AbortingBuffer buffer(copier);
        std::ostream out(&buffer);
        // The abort arrives during the first write, so exactly one piece gets through and the
        // second is never written.
        EXPECT_EQ(copier.copyStream(in, out, 0, 8192), 8192);
        EXPECT_EQ(buffer.str(), input.substr(0, 8192));
    }
    // The flag outlives the copy until the transfer resets it.
    std::istringstream in(input);
    std::ostringstream out;
    EXPECT_EQ(copier.copyStream(in, out, 0, 8192), 0);
    copier.reset();
    // The same input stream is used again. The full count shows that the refused copy above took
    // nothing out of it.
    EXPECT_EQ(copier.copyStream(in, out, 0, 8192), static_cast<std::streamsize>(input.size()));
}

// The server lives as long as the suite, while the temporary directory belongs to the fixture
// object and is new for each test.
class StorageRequests : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { server = new CapturingHttpServer; }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    // Without this, requests recorded by an earlier test would upset the counts and onlyRequest.
    void SetUp() override { server->clear(); }

    std::string storageUrl() const
    {
        return "http://127.0.0.1:" + std::to_string(server->port()) + "/container/<blobname>?sv=2&sig=abc";
    }

    // Every call writes to the same path, so a second call within a test replaces the earlier
    // contents. The stream is closed before the path is returned, so the bytes are on disk when a
    // request opens the file.
    std::string file(std::string const& bytes)
    {
        std::string const path = dir.path("upload.bin");
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    static CapturingHttpServer* server;
    arvolt::testsupport::TempDir dir;
};

CapturingHttpServer* StorageRequests::server = nullptr;

// Offset -1 sends the whole file in one request, even though its 25 bytes exceed the block size of
// 10. Any other offset sends one block, named after the last argument. From offset 20 only 5 bytes
// are left, so the body and its declared length are 5, not 10.
TEST_F(StorageRequests, WholeFileAndBlocksCarryTheirBytes)
{
    std::string const bytes = pattern(25);
    std::string const path = file(bytes);
    server->answer(201, "");
    file_transfer::PutFileRequest put(10);
    put.execute(storageUrl(), path, "scan.bin", -1);
    put.execute(storageUrl(), path, "scan.bin", 20, 2);
    std::vector<CapturedRequest> const requests = server->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "PUT");
    EXPECT_EQ(requests[0].target, "/container/scan.bin?sv=2&sig=abc");
    EXPECT_EQ(requests[0].body, bytes);
    EXPECT_EQ(requests[0].contentLength, "25");
    EXPECT_EQ(requests[1].target, "/container/scan.bin?comp=block&blockid=00000002&sv=2&sig=abc");
    EXPECT_EQ(requests[1].body, bytes.substr(20));
    EXPECT_EQ(requests[1].contentLength, "5");

    server->clear();
    std::string const empty = file("");
    // An empty file is valid as a whole upload and must still declare its length of 0. An empty
    // block, by contrast, is refused; see AnEmptyBlockIsNeverSent.
    put.execute(storageUrl(), empty, "empty.bin", -1);
    EXPECT_TRUE(server->onlyRequest().hasContentLength);
    EXPECT_EQ(server->onlyRequest().contentLength, "0");
}

TEST_F(StorageRequests, Md5CoversExactlyTheBodyBytes)
{
    std::string const bytes = pattern(20000);
    std::string const path = file(bytes);
    server->answer(201, "");
    file_transfer::PutFileRequest put(9000);
    put.enableMD5Calculation(true);
    // This block covers bytes 9000 to 17999, with file data on both sides, so a digest that took
    // in too much or too little would differ.
    put.execute(storageUrl(), path, "scan.bin", 9000, 1);
    EXPECT_EQ(put.calculateMD5(), md5Base64(bytes.substr(9000, 9000)));
    EXPECT_EQ(put.calculateMD5().size(), 24u);
    // The same object is used again, so the digest must start afresh for each request and not
    // continue from the block before.
    put.execute(storageUrl(), path, "scan.bin", -1);
    EXPECT_EQ(put.calculateMD5(), md5Base64(bytes));
}

TEST_F(StorageRequests, FailuresLeaveExecute)
{
    file_transfer::PutFileRequest put(10);
    server->answer(201, "");
    // The missing file is noticed before anything is sent, which the empty request list below
    // confirms.
    EXPECT_THROW(put.execute(storageUrl(), dir.path("missing.bin"), "m", -1), Poco::FileNotFoundException);
    EXPECT_TRUE(server->requests().empty());

    std::string const path = file("abc");
    server->answer(400, "<Error/>");
    // A plain try block is used because the status inside the exception has to be checked as well
    // as its type.
    try {
        put.execute(storageUrl(), path, "a", -1);
        ADD_FAILURE() << "no exception";
    } catch (rest::RestRequestException const& e) {
        EXPECT_EQ(e.status(), 400);
    }
}

TEST_F(StorageRequests, AnEmptyBlockIsNeverSent)
{
    // The file has become shorter than the block's offset, or ends right at it.
    std::string const path = file(pattern(25));
    server->answer(201, "");
    file_transfer::PutFileRequest put(10);
    // Offset 30 lies past the 25 bytes and offset 25 leaves exactly none. Both must raise the
    // error before a request goes out.
    for (std::uint64_t offset : {30u, 25u}) {
        SCOPED_TRACE(offset);
        try {
            put.execute(storageUrl(), path, "scan.bin", offset, 3);
            ADD_FAILURE() << "no exception";
        } catch (std::runtime_error const& e) {
            EXPECT_EQ(e.what(), "The file " + path + " changed while it was sent");
        }
    }
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(StorageRequests, LongAnswersFailWithinTheirLimit)
{
    std::string const path = file(pattern(1000));
    struct Client
    {
        char const* what;
        int status;
        std::function<void(std::string const& url)> run;
        std::string error;
    };
    // Each client gets the status that it takes as success, so the failure comes from the length
    // of the answer and not from its status. The block list has a higher limit than the other two.
    Client const clients[] = {
        {"Put Blob", 201,
         [&](std::string const& url) { file_transfer::PutFileRequest(10000).execute(url, path, "b", -1); },
         "The answer is longer than 65536 bytes"},
        {"announcement", 200,
         [](std::string const& url) {
             file_transfer::AnnouncementRequest(rest::SecurityContextOptions(), url, "dev")
                 .getStorageUrl("p");
         },
         "The answer is longer than 65536 bytes"},
        {"block list", 200,
         [](std::string const& url) { file_transfer::GetBlockListRequest().getList(url, "b"); },
         "The answer is longer than 1048576 bytes"},
    };
    for (Client const& client : clients) {
        for (HostilePeer::Behaviour const behaviour :
             {HostilePeer::Behaviour::Undeclared, HostilePeer::Behaviour::Endless}) {
            bool const endless = behaviour == HostilePeer::Behaviour::Endless;
            SCOPED_TRACE(std::string(client.what) + (endless ? ", endless" : ", 50 MB"));
            HostilePeer peer;
            peer.play({{behaviour, client.status, "", 50 * 1000 * 1000}});
            // The message alone would not show that reading stopped early: a client could collect
            // all 50 MB and then complain. Measuring from just before the request covers that, and
            // with the endless peer such a client would never return.
            arvolt::testsupport::ResidentGrowth growth;
            try {
                client.run(peer.url("http", "/c/<blobname>?sig=1"));
                ADD_FAILURE() << "no exception";
            } catch (std::exception const& e) {
                EXPECT_EQ(e.what(), client.error);
            }
            EXPECT_GROWTH_BELOW(growth, 8 * 1024);
        }
    }
}

// The flag is set before the first request and must stop the second one too, since execute does
// not clear it. Only resetAbort lets the object send again. Both passes run the same steps, with
// and without the digest.
TEST_F(StorageRequests, AnAbortEndsEveryRequestUntilTheNextTransfer)
{
    std::string const path = file(pattern(100));
    server->answer(201, "");
    for (bool md5 : {false, true}) {
        SCOPED_TRACE(md5);
        file_transfer::PutFileRequest put(10);
        put.enableMD5Calculation(md5);
        put.abort();
        EXPECT_THROW(put.execute(storageUrl(), path, "a", 0, 0), rest::RestRequestAbortedException);
        EXPECT_THROW(put.execute(storageUrl(), path, "a", 10, 1), rest::RestRequestAbortedException);
        put.resetAbort();
        put.execute(storageUrl(), path, "a", 10, 1);
    }
    // One request from each of the two passes; the four aborted calls never reached the server.
    EXPECT_EQ(server->requests().size(), 2u);
}

// Takes one connection and reads a little of it, then nothing more: the client's body write blocks.
class SlowServer
{
public:
    // Port 0 lets the system pick a free port. The socket listens before the thread starts, so a
    // client may connect before the thread reaches acceptConnection.
    SlowServer() : socket_(Poco::Net::SocketAddress("127.0.0.1", 0))
    {
        thread_ = std::thread([this] {
            Poco::Net::StreamSocket peer = socket_.acceptConnection();
            char buffer[8192];
            while (received < 65536) {
                int const n = peer.receiveBytes(buffer, sizeof buffer);
                if (n <= 0) {
                    return;
                }
                received += n;
            }
            // Hold the connection without reading until the client goes away.
            while (!done) {
                // The poll also serves as a pause of 10 milliseconds per round. Leaving the loop
                // closes the connection, and the client would then see a connection error instead
                // of a blocked write.
                if (peer.poll(Poco::Timespan(0, 10000), Poco::Net::Socket::SELECT_ERROR)) {
                    break;
                }
            }
        });
    }
    ~SlowServer()
    {
        // Must come before the join, because the thread may be in its holding loop and wait for
        // this flag.
        done = true;
        thread_.join();
    }

    std::string url() const
    {
        return "http://127.0.0.1:" + std::to_string(socket_.address().port()) + "/c/<blobname>?sig=1";
    }

    // Both values are atomic because the test's thread and the server's thread use them at the
    // same time.
    std::atomic<long> received{0};
    std::atomic<bool> done{false};

private:
    Poco::Net::ServerSocket socket_;
    std::thread thread_;
};

TEST_F(StorageRequests, AnAbortDuringTheBodyEndsTheRequest)
{
    // Far more than the 65536 bytes that the server reads, so that the rest fills the socket
    // buffers and the sender gets stuck in the body. The local server below hides the fixture's
    // one.
    std::string const path = file(pattern(32 * 1000 * 1000));
    SlowServer server;
    file_transfer::PutFileRequest put(32 * 1000 * 1000);
    std::atomic<bool> aborted{false};
    std::thread sender([&] {
        try {
            put.execute(server.url(), path, "big.bin", -1);
        } catch (rest::RestRequestAbortedException const&) {
            aborted = true;
        }
    });
    // Waiting for these bytes places the abort inside the body. An earlier abort would only repeat
    // the previous test.
    ASSERT_TRUE(arvolt::testsupport::waitUntil([&] { return server.received >= 65536; }));
    put.abort();
    // The join returns only once execute has come back from its blocked write, and it must come
    // before the flag is read.
    sender.join();
    EXPECT_TRUE(aborted);
}

// A 404 means that nothing has been uploaded for this name yet, so the list is empty and no error
// is raised. Other failures, such as 500, do throw.
TEST_F(StorageRequests, UncommittedListAndCommit)
{
    file_transfer::GetBlockListRequest get;
    server->answer(404, "");
    EXPECT_TRUE(get.getList(storageUrl(), "new.bin").empty());
    EXPECT_EQ(server->onlyRequest().method, "GET");
    EXPECT_EQ(server->onlyRequest().target,
              "/container/new.bin?comp=blocklist&blocklisttype=uncommitted&sv=2&sig=abc");

    // Only uncommitted blocks count, so an answer that lists just a committed one gives an empty
    // list.
    server->answer(200, "<?xml version=\"1.0\"?><BlockList><CommittedBlocks><Block><Name>x</Name>"
                        "<Size>1</Size></Block></CommittedBlocks></BlockList>");
    EXPECT_TRUE(get.getList(storageUrl(), "a").empty());

    server->answer(200, "<?xml version=\"1.0\"?><BlockList><CommittedBlocks/><UncommittedBlocks>"
                        "<Block><Name>00000000</Name><Size>1000000</Size></Block>"
                        "<Block><Name>00000001</Name><Size>1000000</Size></Block>"
                        "<Block><Name>00000002</Name><Size>1000000</Size></Block>"
                        "</UncommittedBlocks></BlockList>");
    std::vector<file_transfer::GetBlockListRequest::Block> const blocks = get.getList(storageUrl(), "a");
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[2].name, "00000002");
    EXPECT_EQ(blocks[0].size + blocks[1].size + blocks[2].size, 3000000u);

    // A size that is not a number must be reported and not read as 0, which would misstate how
    // much has already been sent.
    server->answer(200, "<BlockList><UncommittedBlocks><Block><Name>a</Name><Size>big</Size></Block>"
                        "</UncommittedBlocks></BlockList>");
    EXPECT_THROW(get.getList(storageUrl(), "a"), arvolt::core::serialization::SerializationException);
    server->answer(500, "");
    EXPECT_THROW(get.getList(storageUrl(), "a"), rest::RestRequestException);

    // Drops the five list requests made so far, so that onlyRequest finds the commit alone.
    server->clear();
    server->answer(201, "");
    file_transfer::PutBlockListRequest commit;
    commit.execute(storageUrl(), "a", {"00000000", "00000001", "00000002", "00000003"});
    CapturedRequest const request = server->onlyRequest();
    EXPECT_EQ(request.target, "/container/a?comp=blocklist&sv=2&sig=abc");
    EXPECT_EQ(request.contentType, "text/plain; charset=UTF-8");
    EXPECT_EQ(request.contentLength, std::to_string(request.body.size()));
    std::istringstream body(request.body);
    std::vector<std::string> latest;
    // Collects the entries in the order sent, because storage joins the blocks in that order.
    // Whole lines are compared, so the indentation and the one entry per line are part of the
    // check.
    for (std::string line; std::getline(body, line);) {
        if (line.find("<Latest>") != std::string::npos) {
            latest.push_back(line);
        }
    }
    EXPECT_EQ(latest,
              (std::vector<std::string>{"  <Latest>00000000</Latest>", "  <Latest>00000001</Latest>",
                                        "  <Latest>00000002</Latest>", "  <Latest>00000003</Latest>"}));
}

TEST_F(StorageRequests, AnnouncementAnswers)
{
    std::string const url = "http://127.0.0.1:" + std::to_string(server->port()) + "/announce";
    file_transfer::AnnouncementRequest announce(rest::SecurityContextOptions(), url, "dev-1");
    server->answer(200, "{\"storageUrl\":\"http://s/<blobname>?sig\",\"other\":1}");
    // The quote in the project id must arrive escaped in the JSON body, as checked below. The
    // unknown member in the answer is ignored.
    EXPECT_EQ(announce.getStorageUrl("p\"1"), "http://s/<blobname>?sig");
    CapturedRequest const request = server->onlyRequest();
    EXPECT_EQ(request.method, "PUT");
    EXPECT_EQ(request.target, "/announce");
    EXPECT_EQ(request.body, "{\"deviceId\":\"dev-1\",\"projectId\":\"p\\\"1\"}");
    EXPECT_EQ(request.contentType, "application/json");
    EXPECT_EQ(request.contentLength, std::to_string(request.body.size()));

    // A number is accepted and turned into text.
    server->answer(200, "{\"storageUrl\":42}");
    EXPECT_EQ(announce.getStorageUrl("p"), "42");
    // An answer of the wrong shape, without a usable URL or not JSON at all must end in the same
    // exception type, so a caller has one failure to handle.
    for (char const* answer : {"[\"storageUrl\"]", "{\"other\":1}", "{\"storageUrl\":null}",
                               "{\"storageUrl\":\"\"}", "not json", "7"}) {
        SCOPED_TRACE(answer);
        server->answer(200, answer);
        EXPECT_THROW(announce.getStorageUrl("p"), file_transfer::AnnouncementRequestException);
    }
    // The status decides before the body does: this answer holds a URL, yet it must not be used.
    server->answer(500, "{\"storageUrl\":\"x\"}");
    EXPECT_THROW(announce.getStorageUrl("p"), file_transfer::AnnouncementRequestException);
}

} // namespace
