#pragma once

#include <memory>
#include <string>

namespace Poco {
class UUID;
}

namespace arvolt {

// Identity of whoever pushes a sample, so that a subscriber can recognise its own changes.
// A default one is the nil identity.
class CallerId
{
public:
    CallerId();
    CallerId(CallerId const& other);
    CallerId& operator=(CallerId const& other);
    ~CallerId();

    bool operator==(CallerId const& other) const;
    bool operator!=(CallerId const& other) const;

    // A new random identity.
    static CallerId generate();
    // The same namespace and name always give the same identity.
    static CallerId generate(Poco::UUID const& namespaceId, std::string const& name);

private:
    explicit CallerId(Poco::UUID const& uuid);

    std::unique_ptr<Poco::UUID> uuid_;
};

} // namespace arvolt
