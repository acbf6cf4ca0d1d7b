/*
 * Checks the names and versions of workflow bundles, throwing std::logic_error on a malformed one,
 * and joins a directory and a name into a path.
 */
#include <arvolt/workflowbundle/WorkflowBundleNames.h>

#include <Poco/Path.h>
#include <Poco/RegularExpression.h>

#include <stdexcept>

namespace arvolt {

std::string const WORKFLOW_BUNDLE_PREFIX = "com.brantel.arvolt.autocreated.";
std::string const WORKFLOW_ENGINE_EXTENSION_POINT = "com.brantel.arvolt.workflow-engine";
std::string const BUNDLE_CREATOR_PROGRAM = "BundleCreator";

namespace {

bool matchesWhole(std::string const& pattern, std::string const& text)
{
    // The one-argument match succeeds only when it covers the whole text, so the patterns need no
    // anchors: "1.2.3" passes, "1.2.3b" does not.
    Poco::RegularExpression const expression(pattern, 0, true);
    return expression.match(text);
}

} // namespace

void checkNameRegex(std::string const& name)
{
    // [A-z] on purpose: the six characters between 'Z' and 'a', '_' among them, may start a name.
    if (!matchesWhole("[A-z]\\w*", name)) {
        throw std::logic_error("Invalid bundle name" + name);
    }
}

void checkVersionRegex(std::string const& version)
{
    if (!matchesWhole("\\d+\\.\\d+\\.\\d+", version)) {
        throw std::logic_error("Invalid version format" + version);
    }
}

std::string concatenate(std::string const& directory, std::string const& name)
{
    // "bundles" and "bundles/" give the same result.
    Poco::Path path = Poco::Path::forDirectory(directory);
    path.append(name);
    return path.toString();
}

} // namespace arvolt
