#include "TlsClient.h"
#include "WebGateFixture.h"

#include <arvolt/service/ServiceRepository.h>
#include <arvolt/testsupport/LogCapture.h>

#include <gtest/gtest.h>

using webgatetest::Agent;
using webgatetest::callTls;
using webgatetest::ClientCertificate;

namespace {

TEST(WebGateTlsTest, ClientCertificatesAreCheckedAsTheModeSays)
{
    Agent agent;
    arvolt::testsupport::TestCertificates const certificates;
    arvolt::testsupport::ScopedCapture capture(*agent.dummy().getLogger());
    struct Case
    {
        std::string mode;
        bool authority;
        ClientCertificate client;
        bool accepted;
    };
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
        ASSERT_NE(port, 0);
        if (c.accepted) {
            EXPECT_EQ(callTls(certificates, "127.0.0.1", port, "/api/Streams", c.client).status, 200);
        } else {
            EXPECT_ANY_THROW(callTls(certificates, "127.0.0.1", port, "/api/Streams", c.client));
        }
        agent.dummy().getServiceRepo()->remove("tls");
    }
    EXPECT_TRUE(capture.channel().contains("does not verify client certificates (VERIFY_NONE)"));
}

} // namespace
