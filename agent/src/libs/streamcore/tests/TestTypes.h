#pragma once

#include <arvolt/streamcore/INamedObject.h>

#include <string>

namespace streamcore_test {

// A stand-in for the collection that owns and names a type.
class NamedParent : public arvolt::core::streamcore::INamedObject
{
public:
    explicit NamedParent(std::string name, std::string fullName = std::string())
        : name_(std::move(name)), fullName_(fullName.empty() ? name_ : std::move(fullName))
    {
    }
    std::string GetName() const override { return name_; }
    std::string GetFullName() const override { return fullName_; }

private:
    std::string name_;
    std::string fullName_;
};

} // namespace streamcore_test
