/*
 * Wraps an element pointer that is null by default and not freed with the struct.
 */
#pragma once

namespace Poco {
namespace XML {
class Element;
}
} // namespace Poco

struct AvcStreamsGroup
{
    Poco::XML::Element* element = nullptr;
};
