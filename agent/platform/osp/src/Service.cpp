#include "Poco/OSP/Service.h"

namespace Poco {
namespace OSP {

Service::~Service() = default;

} // namespace OSP
} // namespace Poco
