// BundleCreator <path>.bndlspec [--output-dir=DIR] [--sign-key=<PEM RSA private key>]
// Packs the bundle a ".bndlspec" file describes into DIR/<symbolicName>_<version>.bndl, signed with
// the key when one is given.
// Exit codes: 0 success, 1 usage, 2 invalid bundle spec, 3 unreadable file or unwritable output.

#include "BundleSpec.h"
#include "BundleWriter.h"

#include <bundlesignature/BundleSignature.h>

#include <Poco/Exception.h>
#include <Poco/Path.h>

#include <iostream>
#include <memory>
#include <string>

namespace {

int const exitUsage = 1;
int const exitInvalidSpec = 2;
int const exitFile = 3;

// Hands the code back so that main can report and leave in one return statement. Messages go to
// stderr, which leaves stdout to the path of the written archive.
int fail(int code, std::string const& message)
{
    std::cerr << "BundleCreator: " << message << std::endl;
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    std::string const outputOption = "--output-dir=";
    std::string const keyOption = "--sign-key=";
    // argv[0] counts too, so 2 to 4 means the spec path and at most two options.
    if (argc < 2 || argc > 4)
        return fail(exitUsage, "usage: BundleCreator <file>.bndlspec [--output-dir=DIR] [--sign-key=KEY]");
    std::string const specPath = argv[1];
    // The default is the working directory, whereas a relative --output-dir is resolved against
    // the spec's directory.
    std::string outputDir = Poco::Path::current();
    std::string keyPath;
    for (int i = 2; i < argc; ++i) {
        std::string const option = argv[i];
        // Gives the text after the prefix, or an empty string when the prefix differs or nothing
        // follows it. A bare "--output-dir=" therefore ends up as an unknown argument with exit
        // code 1.
        auto value = [&](std::string const& name) {
            return option.compare(0, name.size(), name) == 0 && option.size() > name.size()
                       ? option.substr(name.size())
                       : std::string();
        };
        if (!value(outputOption).empty()) {
            Poco::Path dir(value(outputOption));
            // A relative output directory is taken from the bundle spec's directory.
            outputDir = dir.isAbsolute() ? dir.toString()
                                         : Poco::Path(specPath).absolute().parent().resolve(dir).toString();
        } else if (!value(keyOption).empty()) {
            // Kept as given, so a relative key path is opened from the working directory.
            keyPath = value(keyOption);
        } else {
            return fail(exitUsage, "unknown argument '" + option + "'");
        }
    }
    // InvalidSpecError and FileError derive from std::runtime_error, so their handlers must stand
    // before the std::exception one; otherwise a bad spec would exit with 3 instead of 2.
    try {
        bundlecreator::BundleSpec spec = bundlecreator::BundleSpec::read(specPath);
        // Stays null without --sign-key, and writeBundle then adds no signature entry.
        std::unique_ptr<Poco::Crypto::RSAKey> key;
        if (!keyPath.empty()) {
            try {
                key.reset(new Poco::Crypto::RSAKey(bundlesignature::readPrivateKey(keyPath)));
            } catch (bundlesignature::SignatureError& exc) {
                return fail(exitFile, exc.what());
            }
        }
        std::cout << bundlecreator::writeBundle(spec, outputDir, key.get()) << std::endl;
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
