#pragma once

#include <Poco/Exception.h>
#include <Poco/Net/SocketAddress.h>

#include <string>

namespace arvolt {
inline namespace ARVOLT_HTTP_CLIENT_COPY {

// What a Poco session keeps to itself about one exchange: whether the request went over a
// connection opened for an earlier one, and whether any byte of the answer came.
class ConnectionProbe
{
public:
    virtual ~ConnectionProbe() = default;

    // Called before the request is sent.
    virtual void startExchange() = 0;
    // True when no connection was opened for the request since startExchange: it went over a kept one.
    virtual bool keptConnection() const = 0;
    // Sends what is left of the request and waits for the answer's first byte, which stays in the
    // session's buffer for the answer's parser; false when the connection ended first. A failure of
    // the request's sending or of the wait is thrown.
    virtual bool answerBegins() = 0;
};

// A client session of either kind with its probe.
template <class Session> class ProbedSession : public Session, public ConnectionProbe
{
public:
    using Session::Session;

    void startExchange() override
    {
        wasConnected_ = this->connected();
        connects_ = 0;
    }

    bool keptConnection() const override { return wasConnected_ && connects_ == 0; }

    bool answerBegins() override
    {
        this->flushRequest();
        if (this->networkException() != nullptr) {
            this->networkException()->rethrow();
        }
        return this->peek() != std::char_traits<char>::eof();
    }

protected:
    // Every connection the session opens, a reconnection of its own included, passes here.
    void connect(Poco::Net::SocketAddress const& address) override
    {
        ++connects_;
        Session::connect(address);
    }

private:
    bool wasConnected_ = false;
    int connects_ = 0;
};

} // namespace ARVOLT_HTTP_CLIENT_COPY
} // namespace arvolt
