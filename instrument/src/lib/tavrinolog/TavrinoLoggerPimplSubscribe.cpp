// Live records: a subscription to the record channel, run on an event loop in the calling thread.
#include "tavrinolog/TavrinoLoggerPimpl.h"

#include <ae.h>
#include <hiredis/adapters/ae.h>
#include <hiredis/async.h>
#include <hiredis/hiredis.h>

#include <cstdio>
#include <cstring>

namespace tgx {

namespace {

using Callback = void (*)(std::map<std::string, std::string>&);

// Serves both connecting and disconnecting; an orderly disconnect arrives with REDIS_OK and prints
// nothing.
void printFailure(const redisAsyncContext* context, int status)
{
    if (status != REDIS_OK) {
        std::printf("Error: %s\n", context->errstr);
    }
}

// A published record arrives as three elements: "message", the channel and the text. The
// confirmation of the subscription also has three, so the first one is compared too. A null reply
// comes when the connection ends.
void onRecord(redisAsyncContext*, void* data, void* callback)
{
    auto* reply = static_cast<redisReply*>(data);
    if (reply == nullptr || reply->type != REDIS_REPLY_ARRAY || reply->elements != 3) {
        return;
    }
    const redisReply* kind = reply->element[0];
    const redisReply* record = reply->element[2];
    if (kind->type != REDIS_REPLY_STRING || std::strcmp(kind->str, "message") != 0 ||
        record->type != REDIS_REPLY_STRING) {
        return;
    }
    std::map<std::string, std::string> entry;
    const std::string text(record->str, record->len);
    json2Entry(entry, text.c_str());
    // The callback travelled as the command's user data. The entry lives only for this call, so
    // the callback must copy what it wants to keep.
    reinterpret_cast<Callback>(callback)(entry);
}

} // namespace

// Blocks in aeMain and runs the callback on the calling thread. False means that the setup failed;
// true comes only after the loop has ended.
bool TavrinoLoggerPimpl::subscribeLatest(void (*callback)(std::map<std::string, std::string>&))
{
    aeEventLoop* loop = aeCreateEventLoop();
    if (loop == nullptr) {
        return false;
    }
    // Port 0 marks a logger configured with a Unix socket path.
    redisAsyncContext* context =
        m_port != 0 ? redisAsyncConnect(m_host.c_str(), m_port) : redisAsyncConnectUnix(m_udsPath.c_str());
    if (context == nullptr || context->err != 0) {
        std::fprintf(stderr, "Error: %s\n",
                     context != nullptr ? context->errstr : "cannot allocate connection");
        if (context != nullptr) {
            redisAsyncFree(context);
        }
        aeDeleteEventLoop(loop);
        return false;
    }
    // The context must be attached before the command is issued, as the loop does its reading and
    // writing.
    redisAeAttach(loop, context);
    redisAsyncSetConnectCallback(context, printFailure);
    redisAsyncSetDisconnectCallback(context, printFailure);
    redisAsyncCommand(context, onRecord, reinterpret_cast<void*>(callback), "SUBSCRIBE %s",
                      m_redisKey.c_str());
    aeMain(loop);
    aeDeleteEventLoop(loop);
    return true;
}

} // namespace tgx
