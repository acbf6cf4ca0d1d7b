#pragma once

#include <Poco/OSP/BundleManifest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace bundlecreator {

// A ".bndlspec" rejected for its content (exit code 2).
class InvalidSpecError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A listed file that cannot be read, or an output that cannot be written (exit code 3).
class FileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// What a ".bndlspec" asks for; relative paths are taken from the bundle spec's directory.
struct BundleSpec
{
    Poco::OSP::BundleManifest manifest;
    std::string libraryPath;        // the built shared library of a service bundle, empty otherwise
    std::vector<std::string> files; // absolute paths of the resources

    static BundleSpec read(std::string const& specPath);
};

} // namespace bundlecreator
