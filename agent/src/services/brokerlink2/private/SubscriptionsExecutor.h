#pragma once

#include "SubscriptionsContainer.h"

#include <Poco/AtomicCounter.h>
#include <Poco/Logger.h>

#include <memory>
#include <string>

namespace arvolt {
namespace mqtt2 {

class MQTTClientImpl;

// Carries out pending requests one topic per client call. A failed request stays pending and the
// others go on; a subscription waits while its topic still has an unsubscription pending.
class SubscriptionsExecutor
{
public:
    struct Error
    {
        int code = 0;
        std::string text;
    };

    explicit SubscriptionsExecutor(Poco::Logger& logger);

    void init(std::shared_ptr<MQTTClientImpl>& client);
    void shutdown();
    // 0 when every request reached was carried out, -128 after a failure.
    int subscribe(SubscriptionsContainer& container);
    int unsubscribe(SubscriptionsContainer& container);
    Error getLastError() const;

private:
    void failed(char const* operation, std::string const& topic, std::exception const& e);

    Poco::Logger& logger_;
    Poco::AtomicCounter stop_;
    std::shared_ptr<MQTTClientImpl> client_;
    Error lastError_;
};

} // namespace mqtt2
} // namespace arvolt
