// BundleCreator <path>.bndlspec [--output-dir=DIR]
// Packs the bundle a ".bndlspec" file describes into DIR/<symbolicName>_<version>.bndl.
// Exit codes: 0 success, 1 usage, 2 invalid bundle spec, 3 unreadable file or unwritable output.

#include "BundleSpec.h"
#include "BundleWriter.h"

#include <Poco/Exception.h>
#include <Poco/Path.h>

#include <iostream>
#include <string>

namespace {

int const exitUsage = 1;
int const exitInvalidSpec = 2;
int const exitFile = 3;

int fail(int code, std::string const& message)
{
    std::cerr << "BundleCreator: " << message << std::endl;
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    std::string const outputOption = "--output-dir=";
    if (argc < 2 || argc > 3)
        return fail(exitUsage, "usage: BundleCreator <file>.bndlspec [--output-dir=DIR]");
    std::string const specPath = argv[1];
    std::string outputDir = Poco::Path::current();
    if (argc == 3) {
        std::string const option = argv[2];
        if (option.compare(0, outputOption.size(), outputOption) != 0 || option.size() == outputOption.size())
            return fail(exitUsage, "unknown argument '" + option + "'");
        Poco::Path dir(option.substr(outputOption.size()));
        // A relative output directory is taken from the bundle spec's directory.
        outputDir = dir.isAbsolute() ? dir.toString()
                                     : Poco::Path(specPath).absolute().parent().resolve(dir).toString();
    }
    try {
        bundlecreator::BundleSpec spec = bundlecreator::BundleSpec::read(specPath);
        std::cout << bundlecreator::writeBundle(spec, outputDir) << std::endl;
        return 0;
    } catch (bundlecreator::InvalidSpecError& exc) {
        return fail(exitInvalidSpec, exc.what());
    } catch (bundlecreator::FileError& exc) {
        return fail(exitFile, exc.what());
    } catch (Poco::Exception& exc) {
        return fail(exitFile, exc.displayText());
    } catch (std::exception& exc) {
        return fail(exitFile, exc.what());
    }
}
