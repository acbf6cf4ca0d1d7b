#include <arvolt/utils/BaseException.h>

namespace arvolt {
namespace utils {

BaseException::BaseException(std::string const& message) : std::runtime_error(message) {}

BaseException::~BaseException() = default;

} // namespace utils
} // namespace arvolt
