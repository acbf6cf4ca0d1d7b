#pragma once

#include <string>

namespace arvolt {

// Symbolic names of created bundles start with this text.
extern std::string const WORKFLOW_BUNDLE_PREFIX;
// The extension point of the workflow engine that "extensions.xml" declares the script for.
extern std::string const WORKFLOW_ENGINE_EXTENSION_POINT;
// File name of the packing program, looked for beside the running executable.
extern std::string const BUNDLE_CREATOR_PROGRAM;

// Throw std::logic_error "Invalid bundle name<name>" / "Invalid version format<version>" unless the
// whole text matches.
void checkNameRegex(std::string const& name);
void checkVersionRegex(std::string const& version);

// `name` appended to `directory` read as a directory path.
std::string concatenate(std::string const& directory, std::string const& name);

} // namespace arvolt
