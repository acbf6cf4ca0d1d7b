#pragma once

#include <arvolt/service/ForwardingService.h>
#include <arvolt/service/Method.h>
#include <arvolt/service/StreamTypeTable.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace arvolt {

class StreamVaultPrivate;

// A storage "Type" other than "Stream".
class NotImplementedException : public std::logic_error
{
public:
    explicit NotImplementedException(std::string const& message) : std::logic_error(message) {}
};

// Buffered streams from the "Storages" and "Streams" of its node, their worker and flush threads,
// and the methods "CreateBufferedStream", "AddDowncounter" and "truncateStream".
class StreamVault : public ForwardingService<StreamVaultPrivate>
{
public:
    explicit StreamVault(Poco::Logger& logger);

    void setMembers(MemberRepository& members, StreamTypeRepository const& types) override;

    void createBufferedStream(Method::StreamGroup& group, Method::Inputs const& inputs,
                              Method::Outputs const& outputs);
    void addDowncounter(Method::StreamGroup& group, Method::Inputs const& inputs,
                        Method::Outputs const& outputs);
    void truncateStream(Method::StreamGroup& group, Method::Inputs const& inputs,
                        Method::Outputs const& outputs);

    // The worker and flush threads running now, by name.
    std::vector<std::string> threadNames() const;
};

// The eight parameter and event types of the group "StreamVault".
class StreamVaultStreamTypeManager : public StreamTypeTableManager
{
public:
    StreamVaultStreamTypeManager();
};

} // namespace arvolt
