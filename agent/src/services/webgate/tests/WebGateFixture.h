/*
 * Gives the WebGate tests a running agent and a small HTTP client to talk to it. Constructing
 * Agent starts a DummyArvolt in a temporary directory, installs and starts the bundle and seeds
 * the streams; a test then asks addGate for a port and passes that port to call. Since the agent
 * lives in the same process, a test can compare what the answer says with what the repositories
 * hold. reset() puts the seeded tree back and renews the public pointers, so pointers copied
 * before it must not be used afterwards.
 */
#pragma once

#include <arvolt/mockyard/DummyArvolt.h>
#include <arvolt/plugbay/BundleRepository.h>
#include <arvolt/serialization/XmlArchive.h>
#include <arvolt/service/ServiceArgs.h>
#include <arvolt/service/ServiceDescriptor.h>
#include <arvolt/streamcore/BaseType.h>
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>
#include <arvolt/testsupport/Programs.h>
#include <arvolt/testsupport/TempDir.h>

#include <Poco/File.h>
#include <Poco/FileStream.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/NameValueCollection.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/OSP/Bundle.h>
#include <Poco/StreamCopier.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace webgatetest {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Holds copies, so it stays usable after the response and the session that produced it are gone.
struct Answer
{
    int status = 0;
    std::string body;
    std::string contentType;
    Poco::Net::NameValueCollection headers;
};

// One request on a connection of its own; `source` binds the client's end (the veth peer's address).
inline Answer call(Poco::Net::HTTPClientSession& session, std::string const& method, std::string const& uri,
                   std::string const& body = std::string(), Headers const& headers = Headers())
{
    Poco::Net::HTTPRequest request(method, uri, Poco::Net::HTTPMessage::HTTP_1_1);
    for (auto const& header : headers) {
        request.add(header.first, header.second);
    }
    // A POST or PATCH without a body still declares Content-Length: 0, so its end is explicit; a
    // GET or DELETE gets a length only when it carries a body.
    if (!body.empty() || method == "POST" || method == "PATCH") {
        request.setContentLength(static_cast<std::streamsize>(body.size()));
    }
    session.sendRequest(request) << body;
    Poco::Net::HTTPResponse response;
    // The stream belongs to the session, so the body has to be read before the session is
    // destroyed or used again.
    std::istream& in = session.receiveResponse(response);
    Answer answer;
    answer.status = response.getStatus();
    answer.contentType = response.getContentType();
    for (auto const& header : response) {
        answer.headers.add(header.first, header.second);
    }
    // Reading to the end also leaves a kept-alive session ready for its next request, which
    // matters to callers that pass their own session.
    Poco::StreamCopier::copyToString(in, answer.body);
    return answer;
}

inline Answer call(std::string const& host, std::uint16_t port, std::string const& method,
                   std::string const& uri, std::string const& body = std::string(),
                   Headers const& headers = Headers(), std::string const& source = std::string())
{
    if (source.empty()) {
        Poco::Net::HTTPClientSession session(host, port);
        session.setTimeout(Poco::Timespan(60, 0));
        return call(session, method, uri, body, headers);
    }
    Poco::Net::StreamSocket socket;
    // The bind has to come before connect, or the kernel picks the source address itself. Port 0
    // leaves the choice of the client port to the kernel.
    socket.impl()->bind(Poco::Net::SocketAddress(source, 0), false);
    socket.connect(Poco::Net::SocketAddress(host, port), Poco::Timespan(60, 0));
    // The session takes over the connected socket, and with it the source address bound above.
    Poco::Net::HTTPClientSession session(socket);
    session.setTimeout(Poco::Timespan(60, 0));
    return call(session, method, uri, body, headers);
}

// A running agent with the WebGate bundle and a small plant of streams, types and secrets.
class Agent
{
public:
    Agent()
    {
        Poco::File(home_.path("bundles")).createDirectories();
        Poco::File(home_.path("codeCache")).createDirectories();
        agent_.reset(new arvolt::DummyArvolt(home_.path("agent"), home_.path("agent.log")));
        Poco::FileInputStream archive(WEBGATE_BUNDLE);
        agent_->getBundleRepo()->installBundle(archive)->start();
        reset();
    }

    // Gives up the fixture's hold on the gates while the agent is still running, and only then
    // shuts the agent down.
    ~Agent()
    {
        gates_.clear();
        agent_->shutdown();
    }

    arvolt::DummyArvolt& dummy() { return *agent_; }
    arvolt::core::streamcore::StreamRepository& streams() { return *agent_->getStreamRepo(); }
    arvolt::core::streamcore::StreamTypeRepository& types() { return *agent_->getStreamTypeRepo(); }

    arvolt::ServiceArgs args()
    {
        return {{},
                agent_->getStreamRepo(),
                agent_->getStreamTypeRepo(),
                agent_->getBundleRepo(),
                agent_->getServiceRepo(),
                agent_->getServiceFactory(),
                agent_->getLogger()};
    }

    // Starts an instance through the service repository on a free port; its port, 0 when it failed.
    std::uint16_t addGate(std::string const& name, std::string const& settings)
    {
        // A free port is not reserved: another process can take it before the gate binds it, so
        // each attempt asks for a new one. A failure with another cause, such as bad settings,
        // also uses up the five attempts and ends in 0, so callers check for 0 first.
        for (int attempt = 0; attempt < 5; ++attempt) {
            std::uint16_t const port = arvolt::testsupport::freePort();
            // The settings go in as raw XML after the Port element, for example
            // <TransferFormat>XML</TransferFormat>; neither they nor the name are escaped.
            auto gate = agent_->addServiceAndInit("<Service Name=\"" + name + "\" Type=\"WebGate\"><Port>" +
                                                  std::to_string(port) + "</Port>" + settings + "</Service>");
            if (gate) {
                // Keeps the descriptor until the fixture is destroyed.
                gates_.push_back(gate);
                return port;
            }
        }
        return 0;
    }

    // Plant.Reading 1.0.0 {temp Int32, label String}, Plant.Pairing 1.0.0 {deviceName, devicePassword,
    // strongPairingCode}, Plant.Spare (no stream uses it); plant.line1.temp and plant.line1.pairing
    // (history streams), plant.line2.watched (with a subscriber), plant.raw (no history).
    void reset()
    {
        // Streams go before the types they were created with. On the first run, from the
        // constructor, there is nothing under either name yet.
        streams().Remove("plant");
        types().Remove("Plant");
        reading = types().Add("Plant.Reading")->Add(arvolt::utils::Version(1, 0, 0));
        reading->Add("temp", arvolt::BaseType::Int32, 1).Add("label", arvolt::BaseType::String, 0);
        pairing = types().Add("Plant.Pairing")->Add(arvolt::utils::Version(1, 0, 0));
        pairing->Add("deviceName", arvolt::BaseType::String, 0)
            .Add("devicePassword", arvolt::BaseType::String, 0)
            .Add("strongPairingCode", arvolt::BaseType::String, 0);
        types().Add("Plant.Spare")->Add(arvolt::utils::Version(1, 0, 0))->Add("x", arvolt::BaseType::Int8, 1);
        temp = addHistory("plant.line1.temp", reading);
        auto* secrets = addHistory("plant.line1.pairing", pairing);
        arvolt::core::streamcore::Sample sample(pairing);
        // The indexes follow the order in which the fields were added to the type: 0 is
        // deviceName, 1 devicePassword, 2 strongPairingCode. Tests search answers for these
        // literal values, so a change here has to be made there too.
        sample.Set(0, std::string("desk-7"));
        sample.Set(1, std::string("s3cretValue"));
        sample.Set(2, std::string("code-4711"));
        secrets->pushNew(sample, arvolt::CallerId());
        // Each reset creates a new stream here, so a test subscribes after the reset, not before
        // it.
        watched = addHistory("plant.line2.watched", reading);
        streams().add("plant.raw", new arvolt::IStream(reading));
    }

    arvolt::HistoryStream* addHistory(std::string const& path, arvolt::core::streamcore::StreamType* type)
    {
        // The cast is unchecked and relies on add() handing back the stream just passed in. The
        // caller gets a pointer to use, not to delete.
        return static_cast<arvolt::HistoryStream*>(streams().add(path, new arvolt::HistoryStream(type, 5)));
    }

    // Set by reset() and not owned by the fixture; they go stale once the streams or types behind
    // them are removed.
    arvolt::core::streamcore::StreamType* reading = nullptr;
    arvolt::core::streamcore::StreamType* pairing = nullptr;
    arvolt::HistoryStream* temp = nullptr;
    arvolt::HistoryStream* watched = nullptr;

private:
    // Declared first and so destroyed last: the directory outlives the agent that works in it.
    arvolt::testsupport::TempDir home_;
    std::unique_ptr<arvolt::DummyArvolt> agent_;
    std::vector<std::shared_ptr<arvolt::ServiceDescriptor>> gates_;
};

// The sample's byte form.
inline std::string bytesOf(arvolt::core::streamcore::Sample const& sample)
{
    // The string is built from a range, so zero bytes survive and the result can be sent as a
    // request body.
    std::vector<unsigned char> bytes;
    sample.Serialize(bytes);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace webgatetest
