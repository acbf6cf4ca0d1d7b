/*
 * Tests gates that an agent runs as named services, over TLS and plain HTTP. A gate is added under
 * a name, clients connect to the port returned, and removing the name stops it. One test goes
 * through combinations of verification mode, configured authority and client certificate; the
 * other checks that a stop ends connections that are still open.
 */
#include "TlsClient.h"
#include "WebGateFixture.h"

#include <arvolt/service/ServiceRepository.h>
#include <arvolt/testsupport/LogCapture.h>

#include <Poco/Exception.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>

#include <gtest/gtest.h>

#include <memory>

using webgatetest::Agent;
using webgatetest::callTls;
using webgatetest::ClientCertificate;

namespace {

TEST(WebGateTlsTest, ClientCertificatesAreCheckedAsTheModeSays)
{
    Agent agent;
    arvolt::testsupport::TestCertificates const certificates;
    // These gates are created through the agent, so the capture is attached to the agent's own
    // logger.
    arvolt::testsupport::ScopedCapture capture(*agent.dummy().getLogger());
    struct Case
    {
        std::string mode;
        bool authority;
        ClientCertificate client;
        bool accepted;
    };
    // Under VERIFY_RELAXED a client may come without a certificate, but one that it does present
    // is still checked, so the stranger is refused. With neither a mode nor an authority, clients
    // are not asked to prove anything.
    std::vector<Case> const cases{
        {"VERIFY_STRICT", true, ClientCertificate::None, false},
        {"VERIFY_STRICT", true, ClientCertificate::Known, true},
        {"VERIFY_STRICT", true, ClientCertificate::Stranger, false},
        // Configured authorities without a mode require a certificate.
        {"", true, ClientCertificate::None, false},
        {"", true, ClientCertificate::Known, true},
        {"VERIFY_RELAXED", true, ClientCertificate::None, true},
        {"VERIFY_RELAXED", true, ClientCertificate::Stranger, false},
        {"VERIFY_NONE", false, ClientCertificate::None, true},
        {"", false, ClientCertificate::None, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE("mode '" + c.mode + "', authority " + std::to_string(c.authority) + ", client " +
                     std::to_string(static_cast<int>(c.client)));
        std::uint16_t const port =
            agent.addGate("tls", webgatetest::tlsSettings(certificates, c.mode, c.authority));
        // Port 0 means that the gate did not start, and the requests below would then prove
        // nothing.
        ASSERT_NE(port, 0);
        if (c.accepted) {
            EXPECT_EQ(callTls(certificates, "127.0.0.1", port, "/api/Streams", c.client).status, 200);
        } else {
            // The kind of exception is left open, because a refused certificate can surface during
            // the handshake or only when the client reads, depending on the TLS version.
            EXPECT_ANY_THROW(callTls(certificates, "127.0.0.1", port, "/api/Streams", c.client));
        }
        // The next row uses the same name again, so this gate has to go first.
        agent.dummy().getServiceRepo()->remove("tls");
    }
    EXPECT_TRUE(capture.channel().contains("does not verify client certificates (VERIFY_NONE)"));
}

// True when the peer's end of the connection is gone: end of stream or an error, not a timeout.
bool ended(Poco::Net::StreamSocket& socket)
{
    // Bounds the wait, so that a connection left open makes the check fail instead of hanging the
    // test.
    socket.setReceiveTimeout(Poco::Timespan(60, 0));
    char byte = 0;
    try {
        return socket.receiveBytes(&byte, 1) == 0;
    } catch (Poco::TimeoutException const&) {
        // The timeout type derives from Poco::Exception, so it must be caught first. Otherwise a
        // connection that is still open would count as ended.
        return false;
    } catch (Poco::Exception const&) {
        return true;
    }
}

// A stop while clients hold connections in every state: kept alive after an answer (the server's
// thread waits in a read), halfway through a request, and connected but silent (over TLS: before
// the handshake). The stop returns and every client sees its connection end.
TEST(WebGateTlsTest, AStopEndsTheLiveConnections)
{
    Agent agent;
    arvolt::testsupport::TestCertificates const certificates;
    Poco::Net::Context::Ptr const context = webgatetest::clientContext(certificates, ClientCertificate::None);
    for (bool const tls : {true, false}) {
        SCOPED_TRACE(tls ? "https" : "http");
        std::uint16_t const port =
            agent.addGate("gate", tls ? webgatetest::tlsSettings(certificates, "", false) : std::string());
        ASSERT_NE(port, 0);
        Poco::Net::SocketAddress const address("127.0.0.1", port);

        std::unique_ptr<Poco::Net::HTTPClientSession> kept;
        if (tls) {
            kept = std::make_unique<Poco::Net::HTTPSClientSession>("127.0.0.1", port, context);
        } else {
            kept = std::make_unique<Poco::Net::HTTPClientSession>("127.0.0.1", port);
        }
        kept->setKeepAlive(true);
        kept->setTimeout(Poco::Timespan(60, 0));
        // The answer is read completely, which leaves the connection idle but open.
        ASSERT_EQ(webgatetest::call(*kept, "GET", "/api/Streams").status, 200);

        Poco::Net::StreamSocket partial;
        if (tls) {
            partial = Poco::Net::SecureStreamSocket(address, context);
        } else {
            partial = Poco::Net::StreamSocket(address);
        }
        // The empty line that ends the header is missing, so the server has to keep waiting for
        // the rest of the request.
        std::string const head = "GET /api/Streams HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        ASSERT_EQ(partial.sendBytes(head.data(), static_cast<int>(head.size())),
                  static_cast<int>(head.size()));

        // A plain socket in both rounds: in the TLS round it never starts a handshake, so the
        // server is left waiting for one.
        Poco::Net::StreamSocket silent(address);

        // All three clients are still open here, so the stop cannot count on any of them to close
        // first.
        agent.dummy().getServiceRepo()->remove("gate");
        EXPECT_TRUE(ended(kept->socket()));
        EXPECT_TRUE(ended(partial));
        EXPECT_TRUE(ended(silent));
    }
}

} // namespace
