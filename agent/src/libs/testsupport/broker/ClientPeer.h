#pragma once

#include "TestBroker.h"
#include "Waiting.h"

#include <Poco/Delegate.h>

#include <gtest/gtest.h>

#include <memory>

namespace brokertest {

// A client of either connector with what it received, disconnected at the end.
template <class Client> struct ClientPeer
{
    explicit ClientPeer(std::unique_ptr<Client> made) : client(std::move(made))
    {
        client->messageArrived += Poco::delegate(&sink, &MessageSink::onMessage);
    }
    ~ClientPeer()
    {
        client->messageArrived -= Poco::delegate(&sink, &MessageSink::onMessage);
        try {
            client->disconnect(1000);
        } catch (...) {
        }
    }
    ClientPeer(ClientPeer const&) = delete;
    ClientPeer& operator=(ClientPeer const&) = delete;

    MessageSink sink;
    std::unique_ptr<Client> client;
};

// A test suite with one broker of its own for all its tests.
class BrokerSuite : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { broker = new TestBroker(); }
    static void TearDownTestSuite()
    {
        delete broker;
        broker = nullptr;
    }
    static inline TestBroker* broker = nullptr;
};

} // namespace brokertest
