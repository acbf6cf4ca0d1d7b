/*
 * Gives a UUID value semantics behind a pointer: each copy clones the UUID, and comparison looks
 * at the values. Default-built ids all hold the null UUID and so compare equal.
 */
#include <arvolt/streamcore/CallerId.h>

#include <Poco/UUID.h>
#include <Poco/UUIDGenerator.h>

namespace arvolt {

CallerId::CallerId() : uuid_(std::make_unique<Poco::UUID>()) {}

CallerId::CallerId(Poco::UUID const& uuid) : uuid_(std::make_unique<Poco::UUID>(uuid)) {}

CallerId::CallerId(CallerId const& other) : uuid_(std::make_unique<Poco::UUID>(*other.uuid_)) {}

// Writes into the UUID already held, so nothing is allocated and self-assignment changes nothing.
CallerId& CallerId::operator=(CallerId const& other)
{
    *uuid_ = *other.uuid_;
    return *this;
}

CallerId::~CallerId() = default;

bool CallerId::operator==(CallerId const& other) const
{
    return *uuid_ == *other.uuid_;
}

bool CallerId::operator!=(CallerId const& other) const
{
    return !(*this == other);
}

CallerId CallerId::generate()
{
    // A time-based one would read the network card's address on every call.
    return CallerId(Poco::UUIDGenerator::defaultGenerator().createRandom());
}

// Name-based: the same namespace and name give the same id on every call.
CallerId CallerId::generate(Poco::UUID const& namespaceId, std::string const& name)
{
    Poco::UUIDGenerator generator;
    return CallerId(generator.createFromName(namespaceId, name));
}

} // namespace arvolt
