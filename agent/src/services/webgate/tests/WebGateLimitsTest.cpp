#include "ServiceRequestHandler.h"
#include "TlsClient.h"
#include "WebGateFixture.h"

#include <arvolt/httpserver/ConnectionFactory.h>
#include <arvolt/testsupport/ResidentGrowth.h>
#include <arvolt/testsupport/SlowPeers.h>
#include <arvolt/testsupport/TestCertificates.h>
#include <arvolt/testsupport/WaitUntil.h>

#include <Poco/Exception.h>
#include <Poco/Net/HTTPSClientSession.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>

using webgatetest::Agent;
using webgatetest::Answer;

namespace {

std::chrono::seconds const headerTimeout = arvolt::ConnectionFactory::headerTimeout;
std::size_t const maxBody = static_cast<std::size_t>(arvolt::ServiceRequestHandler::maxBodySize);

// Writes the head and then, when `chunks` is not 0, that many chunks of `chunk` in the chunked form and
// the last chunk, each on its way only while the server takes it (it may answer and close early); then
// reads the status of the answer. 0 when none came within the deadline.
int rawRequest(std::uint16_t port, std::string const& head, std::string const& chunk, std::size_t chunks)
{
    int const fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval deadline{
        std::chrono::duration_cast<std::chrono::seconds>(arvolt::testsupport::defaultDeadline).count(), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &deadline, sizeof deadline);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &deadline, sizeof deadline);
    if (::connect(fd, reinterpret_cast<sockaddr const*>(&to), sizeof to) != 0) {
        ::close(fd);
        return 0;
    }
    auto sendAll = [fd](std::string const& bytes) {
        return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    };
    bool sending = sendAll(head);
    if (chunks != 0) {
        std::ostringstream size;
        size << std::hex << chunk.size() << "\r\n";
        for (std::size_t i = 0; sending && i < chunks; ++i) {
            sending = sendAll(size.str() + chunk + "\r\n");
        }
        if (sending) {
            sendAll("0\r\n\r\n");
        }
    }
    std::string answer;
    char buffer[1024];
    ssize_t got = 0;
    while (answer.find("\r\n") == std::string::npos && (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    // "HTTP/1.1 413 Request Entity Too Large"
    return answer.rfind("HTTP/1.", 0) == 0 && answer.size() > 12 ? std::stoi(answer.substr(9, 3)) : 0;
}

std::string head(std::string const& method, std::string const& uri, std::string const& framing,
                 std::string const& extra = std::string())
{
    return method + " " + uri + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + framing + "\r\n\r\n";
}

// A body beyond the bound is answered 413, declared before a byte of it is sent, read as it arrives
// in chunks; the memory of the process grows by far less than such a body, and one within the bound
// still reaches the parser.
TEST(WebGateBodyLimitTest, ABodyBeyondTheBoundIsAnswered413WithoutGrowingTheMemory)
{
    Agent agent;
    std::uint16_t const jsonPort = agent.addGate("json", "");
    std::uint16_t const xmlPort = agent.addGate("xml", "<TransferFormat>XML</TransferFormat>");
    ASSERT_NE(jsonPort, 0);
    ASSERT_NE(xmlPort, 0);
    std::string const chunk(1 << 16, '[');
    std::size_t const beyond = maxBody / chunk.size() + 16;
    std::string const chunked = "Transfer-Encoding: chunked";
    struct Case
    {
        std::string name;
        std::string head;
        std::size_t chunks;
    };
    std::vector<Case> const cases{
        {"declared one byte beyond",
         head("POST", "/api/Streams/plant", "Content-Length: " + std::to_string(maxBody + 1)), 0},
        {"declared 100 MB", head("POST", "/api/Streams/plant", "Content-Length: 104857600"), 0},
        {"declared, on a PATCH", head("PATCH", "/api/Streams/plant/line1/temp", "Content-Length: 104857600"),
         0},
        {"declared, on a DELETE", head("DELETE", "/api/Streams/plant/raw", "Content-Length: 104857600"), 0},
        {"chunked POST", head("POST", "/api/Streams/plant", chunked), beyond},
        {"chunked PATCH", head("PATCH", "/api/Streams/plant/line1/temp", chunked), beyond},
        {"chunked byte form", head("PATCH", "/api/Streams/plant/line1/temp", chunked, "X-AV-V1: true\r\n"),
         beyond},
    };
    for (std::uint16_t const port : {jsonPort, xmlPort}) {
        for (Case const& c : cases) {
            SCOPED_TRACE(c.name + (port == jsonPort ? " (json)" : " (xml)"));
            arvolt::testsupport::ResidentGrowth const growth;
            EXPECT_EQ(rawRequest(port, c.head, chunk, c.chunks), 413);
            EXPECT_GROWTH_BELOW(growth, 8 * 1024);
        }
    }
    EXPECT_TRUE(agent.temp->empty());
    EXPECT_NE(agent.streams().getPtr("plant.raw"), nullptr);

    std::string const json = R"({"Group": {"Name": "json"}})";
    std::string const xml = R"(<Root><Group Name="xml"/></Root>)";
    EXPECT_EQ(rawRequest(jsonPort, head("POST", "/api/Streams/plant", chunked), json, 1), 201);
    EXPECT_EQ(rawRequest(xmlPort, head("POST", "/api/Streams/plant", chunked), xml, 1), 201);
    // Beside chunked framing a Content-Length counts for nothing, however large.
    EXPECT_EQ(rawRequest(jsonPort,
                         head("POST", "/api/Streams/plant", chunked + "\r\nContent-Length: 104857600"),
                         R"({"Group": {"Name": "both"}})", 1),
              201);
    EXPECT_NE(agent.streams().GetGroupPtr("plant.json"), nullptr);
    EXPECT_NE(agent.streams().GetGroupPtr("plant.xml"), nullptr);
    EXPECT_NE(agent.streams().GetGroupPtr("plant.both"), nullptr);
    // A chunked body read to its end leaves the kept-alive connection at the next request.
    Poco::Net::HTTPClientSession kept("127.0.0.1", jsonPort);
    kept.setKeepAlive(true);
    kept.setTimeout(Poco::Timespan(
        std::chrono::duration_cast<std::chrono::seconds>(arvolt::testsupport::defaultDeadline).count(), 0));
    Poco::Net::HTTPRequest post("POST", "/api/Streams/plant", Poco::Net::HTTPMessage::HTTP_1_1);
    post.setChunkedTransferEncoding(true);
    kept.sendRequest(post) << R"({"Group": {"Name": "kept"}})";
    Poco::Net::HTTPResponse created;
    kept.receiveResponse(created).ignore(std::numeric_limits<std::streamsize>::max());
    EXPECT_EQ(created.getStatus(), 201);
    EXPECT_TRUE(created.getKeepAlive());
    EXPECT_EQ(webgatetest::call(kept, "GET", "/api/Streams/plant/kept").status, 200);
    // At the bound itself a body is read whole and parsed: here it is no JSON.
    std::string const full(maxBody, ' ');
    EXPECT_EQ(rawRequest(jsonPort, head("POST", "/api/Streams/plant", chunked), full, 1), 400);
}

// The request of a well-behaved client while peers hold every thread of the pool: each one is closed
// once its header (or TLS handshake) is late, and the request is answered within the header time-out
// and two seconds.
TEST(WebGateHoldUpTest, SlowPeersOnEveryThreadDelayANormalRequestOnlyByTheHeaderTimeout)
{
    Agent agent;
    arvolt::testsupport::TestCertificates const certificates;
    std::uint16_t const httpPort = agent.addGate("plain", "");
    std::uint16_t const tlsPort = agent.addGate("tls", webgatetest::tlsSettings(certificates, "", false));
    ASSERT_NE(httpPort, 0);
    ASSERT_NE(tlsPort, 0);
    Poco::Timespan const patience(std::chrono::duration_cast<std::chrono::seconds>(headerTimeout).count() + 2,
                                  0);
    std::string const httpTrickle = "GET /api/Streams HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
    // A TLS record header that announces 512 bytes, the first of which never come in time.
    std::string const tlsTrickle("\x16\x03\x01\x02\x00", 5);
    struct Case
    {
        std::string name;
        bool tls;
        std::string trickle;
    };
    std::vector<Case> const cases{
        {"idle on HTTP", false, ""},
        {"trickling a header on HTTP", false, httpTrickle},
        {"idle on TLS", true, ""},
        {"trickling a handshake on TLS", true, tlsTrickle},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint16_t const port = c.tls ? tlsPort : httpPort;
        // As many as the pool has threads.
        arvolt::testsupport::SlowPeers const peers("127.0.0.1", port, 16, c.trickle);
        std::unique_ptr<Poco::Net::HTTPClientSession> session;
        if (c.tls) {
            session = std::make_unique<Poco::Net::HTTPSClientSession>(
                "127.0.0.1", port,
                webgatetest::clientContext(certificates, webgatetest::ClientCertificate::None));
        } else {
            session = std::make_unique<Poco::Net::HTTPClientSession>("127.0.0.1", port);
        }
        session->setTimeout(patience);
        try {
            EXPECT_EQ(webgatetest::call(*session, "GET", "/api/Streams/plant/line1/temp").status, 200);
        } catch (Poco::Exception const& e) {
            ADD_FAILURE() << "no answer within " << patience.totalSeconds() << " s: " << e.displayText();
        }
        EXPECT_TRUE(arvolt::testsupport::waitUntil([&] { return peers.closed() == peers.count(); }))
            << peers.closed() << " of " << peers.count() << " closed";
    }
}

} // namespace
