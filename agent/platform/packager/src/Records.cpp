/*
 * Gives the header record deep ownership of its variable-length extension: copy construction goes
 * through assignment, which clones the bytes, and the destructor frees them.
 */
#include <arvolt/packager/Records.h>

#include <cstring>

namespace arvolt {

namespace {

std::uint8_t* duplicate(std::uint8_t const* data, std::uint16_t length)
{
    if (data == nullptr || length == 0)
        return nullptr;
    auto* copy = new std::uint8_t[length];
    std::memcpy(copy, data, length);
    return copy;
}

} // namespace

Parcelwire_V0::Parcelwire_V0(Parcelwire_V0 const& other)
{
    *this = other;
}

Parcelwire_V0& Parcelwire_V0::operator=(Parcelwire_V0 const& other)
{
    if (this == &other)
        return *this;
    // Cloned before the old buffer is freed, so a failing allocation leaves this record as it was.
    std::uint8_t* copy = duplicate(other.extension, other.extensionLength);
    delete[] extension;
    lead = other.lead;
    version = other.version;
    std::memcpy(senderEndpoint, other.senderEndpoint, sizeof senderEndpoint);
    std::memcpy(secondId, other.secondId, sizeof secondId);
    std::memcpy(reserved1, other.reserved1, sizeof reserved1);
    packageCounter = other.packageCounter;
    std::memcpy(reserved2, other.reserved2, sizeof reserved2);
    extension = copy;
    // The length follows the clone: a null extension with length 9 copies to null and 0.
    extensionLength = copy ? other.extensionLength : 0;
    return *this;
}

Parcelwire_V0::~Parcelwire_V0()
{
    delete[] extension;
}

} // namespace arvolt
