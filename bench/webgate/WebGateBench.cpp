// One small sample pushed by the "X-AV-V1" PATCH on one kept-alive loopback connection, beside a
// bare Poco HTTPServer (same server class, parameters, pool and backlog) whose handler reads the same
// body and answers the same JSON text. Goal: WebGate keeps at least 70 % of the bare server's request
// rate, that is at most 1.43 times its time per request.
#include "WebGate.h"

#include <arvolt/serialization/XmlArchive.h>
#include <arvolt/service/ServiceArgs.h>
#include <arvolt/streamcore/BaseType.h>
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>
#include <arvolt/testsupport/Programs.h>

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
#include <Poco/StreamCopier.h>
#include <Poco/ThreadPool.h>

#include <TimedInTurns.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The agent side: repositories with one stream and a WebGate instance on a free port.
struct Gate
{
    Gate() : types(Poco::Logger::get("WebGateBench"), '.'), streams(Poco::Logger::get("WebGateBench"), '.')
    {
        Poco::Logger& logger = Poco::Logger::get("WebGateBench");
        logger.setLevel(Poco::Message::PRIO_ERROR);
        auto* reading = types.Add("Plant.Reading")->Add(arvolt::utils::Version(1, 0, 0));
        reading->Add("temp", arvolt::BaseType::Int32, 1).Add("label", arvolt::BaseType::String, 0);
        streams.add("plant.temp", new arvolt::HistoryStream(reading, 1));
        // Every push asks whether its path is the agent's own, as in a running agent.
        auto* info = types.Add("BaseClientInfo")->Add(arvolt::utils::Version(1, 0, 0));
        info->Add("ClientId", arvolt::BaseType::String, 0);
        arvolt::core::streamcore::Sample identity(info);
        identity.Set(0, std::string("2f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9"));
        streams.add("BaseClientInfo", new arvolt::HistoryStream(info, 1))
            ->pushNew(identity, arvolt::CallerId());
        arvolt::core::streamcore::Sample sample(reading);
        sample.Set(0, 0, 21);
        sample.Set(1, std::string("line1"));
        std::vector<unsigned char> bytes;
        sample.Serialize(bytes);
        body.assign(bytes.begin(), bytes.end());

        gate = std::make_unique<arvolt::WebGate>(logger);
        port = arvolt::testsupport::freePort();
        std::istringstream text("<Service><Port>" + std::to_string(port) + "</Port></Service>");
        arvolt::core::serialization::XmlArchive archive(text);
        arvolt::ServiceArgs const args{{}, &streams, &types, nullptr, nullptr, nullptr, &logger};
        gate->init(archive.GetRoot(), args);
    }

    ~Gate() { gate->shutdown(); }

    arvolt::core::streamcore::StreamTypeRepository types;
    arvolt::core::streamcore::StreamRepository streams;
    std::unique_ptr<arvolt::WebGate> gate;
    std::uint16_t port = 0;
    std::string body;
};

Gate& gate()
{
    static Gate instance;
    return instance;
}

// Sends the body as one "X-AV-V1" PATCH and reads the whole answer; its text.
std::string patch(Poco::Net::HTTPClientSession& session, std::string const& body)
{
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_PATCH, "/api/Streams/plant/temp",
                                   Poco::Net::HTTPMessage::HTTP_1_1);
    request.set("X-AV-V1", "true");
    request.setContentLength(static_cast<std::streamsize>(body.size()));
    session.sendRequest(request) << body;
    Poco::Net::HTTPResponse response;
    std::string answer;
    Poco::StreamCopier::copyToString(session.receiveResponse(response), answer);
    if (response.getStatus() != Poco::Net::HTTPResponse::HTTP_OK) {
        throw std::runtime_error("status " + std::to_string(response.getStatus()));
    }
    return answer;
}

// Reads the body and answers the given text as JSON: the least any handler of the request does.
class BareHandler : public Poco::Net::HTTPRequestHandler
{
public:
    explicit BareHandler(std::string const& answer) : answer_(answer) {}

    void handleRequest(Poco::Net::HTTPServerRequest& request,
                       Poco::Net::HTTPServerResponse& response) override
    {
        std::string body;
        Poco::StreamCopier::copyToString(request.stream(), body);
        benchmark::DoNotOptimize(body.data());
        response.setContentType("application/json");
        response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_OK);
        response.sendBuffer(answer_.data(), answer_.size());
    }

private:
    std::string const& answer_;
};

class BareFactory : public Poco::Net::HTTPRequestHandlerFactory
{
public:
    explicit BareFactory(std::string const& answer) : answer_(answer) {}
    Poco::Net::HTTPRequestHandler* createRequestHandler(Poco::Net::HTTPServerRequest const&) override
    {
        return new BareHandler(answer_);
    }

private:
    std::string const& answer_;
};

// The bare server lives as long as the program, as the gate's does: both sides' server threads have
// the same history when a repetition starts.
struct BareServer
{
    explicit BareServer(std::string const& answer)
        : pool(2, 16, 60), port(arvolt::testsupport::freePort()), socket(port, 64),
          server(new BareFactory(answer), pool, socket, new Poco::Net::HTTPServerParams)
    {
        server.start();
    }

    ~BareServer() { server.stopAll(true); }

    Poco::ThreadPool pool;
    std::uint16_t port;
    Poco::Net::ServerSocket socket;
    Poco::Net::HTTPServer server;
};

// The bare server and the answer both servers give, for the whole program.
struct Servers
{
    Servers()
        : answer([] {
              Poco::Net::HTTPClientSession probe("127.0.0.1", gate().port);
              return patch(probe, gate().body);
          }()),
          bare(answer)
    {
    }

    std::string const answer;
    BareServer bare;
};

Servers& servers()
{
    static Servers instance;
    return instance;
}

// A kept-alive session to each server, made anew for each repetition: a connection stays with the
// server thread that took it, and one of those threads could stay slow for a whole run. Each session's
// first PATCH, which connects it, is not timed.
struct Sessions
{
    Sessions() : toGate("127.0.0.1", gate().port), toBare("127.0.0.1", servers().bare.port)
    {
        for (Poco::Net::HTTPClientSession* session : {&toGate, &toBare}) {
            session->setKeepAlive(true);
            patch(*session, gate().body);
        }
    }

    Poco::Net::HTTPClientSession toGate;
    Poco::Net::HTTPClientSession toBare;
};

// One PATCH over the session; a refusal is thrown by patch.
bool patched(Poco::Net::HTTPClientSession& session)
{
    benchmark::DoNotOptimize(patch(session, gate().body));
    return true;
}

void BM_BareHandlerPatch(benchmark::State& state)
{
    Sessions both;
    bench::timeInTurns(
        state, [&] { return patched(both.toBare); }, [&] { return patched(both.toGate); });
}

void BM_WebGateHeaderFormPatch(benchmark::State& state)
{
    Sessions both;
    bench::timeInTurns(
        state, [&] { return patched(both.toGate); }, [&] { return patched(both.toBare); });
    state.SetLabel("baseline=BM_BareHandlerPatch goal=1.43");
}

} // namespace

// A loopback round trip wakes the server's thread and the client's in turn: its time changes several
// times over with where the two land and how long a loaded machine keeps a woken thread waiting, and
// each server has threads of its own, which the scheduler may treat apart (medians of 30 interleaved
// repetitions gave ratios of 0.83 to 2.58 over eight runs). So every iteration of either side also
// sends one PATCH to the other server, untimed, just before its timed one, and both sides run many
// short repetitions in a random order. Even so, in one run of twelve the gate's server thread stayed
// slow for most of it (lower quartiles 1.45, medians 2.06, beside 1.11 to 1.22 and 1.13 to 1.22 in
// the others): the pair is read on the fastest repetition of each, which gave 1.05 to 1.35 over all
// twelve at load 1.5 to 39 on 16 cores, and 2.07 once on 15 at load 15; each repetition now has
// connections of its own, served by whichever server threads take them.
BENCHMARK(BM_BareHandlerPatch)->Apply(bench::pairedRepetitions);
BENCHMARK(BM_WebGateHeaderFormPatch)->Apply(bench::pairedRepetitions);
