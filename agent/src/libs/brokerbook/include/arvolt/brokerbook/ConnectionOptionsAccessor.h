#pragma once

#include <string>

namespace Poco {
namespace XML {
class Attr;
class Element;
} // namespace XML
} // namespace Poco

// Reads and writes the connection options stored as attributes of "ConnectionOption" elements.
class ConnectionOptionsAccessor
{
public:
    explicit ConnectionOptionsAccessor(Poco::XML::Element* service) : service_(service) {}

    // The first "ConnectionOption" (a direct child of any "ConnectionOptions" below the service,
    // in document order) carrying the key, whatever its attribute position; NULL when absent.
    Poco::XML::Attr* getAttr(std::string const& key) const;

    // AVC_OPTION_NOT_SET, leaving value as it was, when the option is absent.
    int get(std::string const& key, int* value) const;
    int get(std::string const& key, bool* value) const;
    int get(std::string const& key, char** value) const;

    int set(std::string const& key, int value);
    int set(std::string const& key, bool value);
    // A NULL value is a logic error.
    int set(std::string const& key, char const* value);
    // Replaces the key's attribute where it stands, else adds one "ConnectionOption" holding only it.
    int setOption(std::string const& key, std::string const& text);

private:
    Poco::XML::Element* service_;
};
