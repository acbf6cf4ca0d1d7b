#include <arvolt/mockyard/TestHelper.h>
#include <arvolt/utils/RelativeToExe.h>

namespace arvolt {
namespace testHelper {

std::string getResourcePath(std::string const& name)
{
    return relativeToExe("Resources/" + name);
}

} // namespace testHelper
} // namespace arvolt
