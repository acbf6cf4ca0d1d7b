#pragma once

#include <arvolt/utils/BaseException.h>

#include <string>

namespace arvolt {

// No bundle of that symbolic name is loaded; the message is the name itself.
class BundleNotFoundException : public BaseException
{
public:
    explicit BundleNotFoundException(std::string const& bundleName);
    ~BundleNotFoundException() override;

    std::string const& bundleName() const { return bundleName_; }

private:
    std::string bundleName_;
};

} // namespace arvolt
