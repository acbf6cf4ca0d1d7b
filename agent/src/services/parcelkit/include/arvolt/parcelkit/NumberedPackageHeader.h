#pragma once

#include <arvolt/packager/Interfaces.h>
#include <arvolt/packager/PackageFormat.h>

#include <utilh/vectorstream.h>

#include <cstdint>
#include <vector>

namespace arvolt {

// A header record in front of each package that numbers the packages from 0 in its
// packageCounter; each header type gives its own size.
template <class Header> class NumberedPackageHeader : public IPackageHeader
{
public:
    explicit NumberedPackageHeader(Header const& header) : header_(header) {}

    // Stamps the next package number into bytes 39 to 42.
    void update() override
    {
        header_.packageCounter = counter_;
        ++counter_;
    }

    std::vector<char> binary() const override
    {
        utilh::basic_ovectorstream<std::vector<char>> out;
        out.reserve(size());
        fromHeader(header_, out);
        return out.take();
    }

protected:
    Header header_;

private:
    std::uint32_t counter_ = 0;
};

} // namespace arvolt
