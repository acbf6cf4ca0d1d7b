/*
 * Defines the exception for a failed bundle lookup; the name doubles as the base class message.
 */
#include "arvolt/plugbay/BundleNotFoundException.h"

namespace arvolt {

BundleNotFoundException::BundleNotFoundException(std::string const& bundleName)
    : BaseException(bundleName), bundleName_(bundleName)
{
}

BundleNotFoundException::~BundleNotFoundException() = default;

} // namespace arvolt
