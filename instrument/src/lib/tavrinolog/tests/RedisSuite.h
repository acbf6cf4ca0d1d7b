/*
 * Gives Redis tests a running server and a client of their own: the static server is started
 * before a suite's first test and shared by its tests, while each test gets a new client and an
 * emptied database.
 */
#pragma once

#include "testsupport/RedisServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// One redis-server for the whole test program, emptied before each test.
class RedisSuite : public testing::Test
{
protected:
    static void SetUpTestSuite() { s_server = std::make_unique<testsupport::RedisServer>(); }
    static void TearDownTestSuite() { s_server.reset(); }
    void SetUp() override { s_server->flushAll(); }

    static const std::string& socket() { return s_server->socketPath(); }
    static testsupport::RedisServer& server() { return *s_server; }

    // Every element of a list, oldest first.
    std::vector<std::string> list(const char* key = "LOG:ENTRIES")
    {
        std::vector<std::string> items;
        testsupport::RedisReplyPtr reply = m_client.command("LRANGE %s 0 -1", key);
        // A missing or non-array reply leaves the vector empty, so a failed read looks like an
        // empty list.
        if (reply && reply->type == REDIS_REPLY_ARRAY) {
            for (std::size_t i = 0; i < reply->elements; ++i) {
                items.emplace_back(reply->element[i]->str, reply->element[i]->len);
            }
        }
        return items;
    }

    static std::unique_ptr<testsupport::RedisServer> s_server;
    // Built with the fixture, before SetUp runs, so the server must already exist by then.
    testsupport::RedisClient m_client{s_server->socketPath()};
};

inline std::unique_ptr<testsupport::RedisServer> RedisSuite::s_server;
