/*
 * Defines the constructors and destructors of the exceptions for a failed start and a failed
 * shutdown, which pass their message to BaseException.
 */
#include <arvolt/core/ArvoltExceptions.h>

namespace arvolt {
namespace core {

ArvoltInitException::ArvoltInitException(std::string const& message) : BaseException(message) {}

ArvoltInitException::~ArvoltInitException() = default;

ArvoltShutdownException::ArvoltShutdownException(std::string const& message) : BaseException(message) {}

ArvoltShutdownException::~ArvoltShutdownException() = default;

} // namespace core
} // namespace arvolt
