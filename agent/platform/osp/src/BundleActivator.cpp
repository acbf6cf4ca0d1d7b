#include "Poco/OSP/BundleActivator.h"

namespace Poco {
namespace OSP {

BundleActivator::BundleActivator() = default;

BundleActivator::~BundleActivator() = default;

} // namespace OSP
} // namespace Poco
