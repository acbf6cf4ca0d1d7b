/*
 * Lets the JSON library do the quoting and escaping, so member and value may contain quotes or
 * backslashes.
 */
#include "CompactJson.h"

#include <Poco/JSON/Object.h>

#include <sstream>

namespace arvolt {

std::string compactJsonObject(std::string const& member, std::string const& value)
{
    Poco::JSON::Object object;
    object.set(member, value);
    std::ostringstream out;
    object.stringify(out);
    return out.str();
}

} // namespace arvolt
