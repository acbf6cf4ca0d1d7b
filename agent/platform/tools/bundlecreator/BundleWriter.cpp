/*
 * Collects the whole bundle in memory as pairs of name and content, then zips them into a
 * temporary file and renames that into place. Name clashes and unreadable inputs come to light
 * before the output directory is touched, so they leave an earlier archive as it was. The
 * signature is computed from the same strings that are written, so it matches them even if a
 * source file changes meanwhile.
 */
#include "BundleWriter.h"

#include <Poco/DateTime.h>
#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/FileStream.h>
#include <Poco/Path.h>
#include <Poco/Process.h>
#include <Poco/Zip/Compress.h>

#include <bundlesignature/BundleSignature.h>

#include <Poco/StreamCopier.h>

#include <map>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

namespace bundlecreator {

namespace {

// One fixed time stamp keeps archives of the same inputs byte for byte identical.
Poco::DateTime const entryTime(2000, 1, 1);

// Tests the file first so that a missing one or a directory is reported as FileError with its
// path.
std::string readFile(std::string const& source)
{
    Poco::File file(source);
    if (!file.exists() || !file.isFile() || !file.canRead())
        throw FileError("missing or unreadable file '" + source + "'");
    Poco::FileInputStream in(source, std::ios::binary);
    std::string content;
    Poco::StreamCopier::copyToString(in, content);
    return content;
}

void addEntry(Poco::Zip::Compress& zip, std::string const& content, std::string const& entryName)
{
    std::istringstream in(content);
    // PATH_UNIX makes the slash in names such as "lib/libdemo.so" a separator on every platform.
    zip.addFile(in, entryTime, Poco::Path(entryName, Poco::Path::PATH_UNIX), Poco::Zip::ZipCommon::CM_DEFLATE,
                Poco::Zip::ZipCommon::CL_MAXIMUM);
}

} // namespace

std::string writeBundle(BundleSpec const& spec, std::string const& outputDir,
                        Poco::Crypto::RSAKey const* signKey)
{
    // Starts with the names the manifest and the library take. Resources lose their directory when
    // stored, so "w.xml" and "sub/w.xml" would collide and are rejected.
    std::set<std::string> names{Poco::OSP::BundleManifest::PATH};
    if (!spec.manifest.library.empty())
        names.insert(spec.manifest.library);
    for (auto const& file : spec.files) {
        if (!names.insert(Poco::Path(file).getFileName()).second)
            throw InvalidSpecError("two files would be stored as '" + Poco::Path(file).getFileName() + "'");
    }

    // Entries in archive order: the manifest, the library, the files, and the signature last.
    std::vector<std::pair<std::string, std::string>> entries{
        {Poco::OSP::BundleManifest::PATH, spec.manifest.format()}};
    if (!spec.libraryPath.empty())
        entries.emplace_back(spec.manifest.library, readFile(spec.libraryPath));
    for (auto const& file : spec.files)
        entries.emplace_back(Poco::Path(file).getFileName(), readFile(file));
    if (signKey != nullptr) {
        // The map gives signatureText the entries in name order, while the vector keeps the
        // archive order. No entry is lost in the copy, as the check above has ruled out duplicate
        // names.
        std::map<std::string, std::string> const byName(entries.begin(), entries.end());
        if (byName.count(bundlesignature::SIGNATURE_ENTRY) != 0)
            throw InvalidSpecError(std::string("a file would be stored as '") +
                                   bundlesignature::SIGNATURE_ENTRY + "'");
        entries.emplace_back(bundlesignature::SIGNATURE_ENTRY,
                             bundlesignature::signatureText(byName, *signKey));
    }

    // Without makeDirectory() the last part of "out" would count as a file name rather than a
    // directory.
    Poco::Path dir = Poco::Path(outputDir).makeDirectory();
    Poco::Path target(dir, spec.manifest.symbolicName + "_" + spec.manifest.version.toString() + ".bndl");
    // Lies beside the target so that the rename stays within one file system; the process id keeps
    // concurrent runs apart.
    std::string const temp = target.toString() + ".tmp." + std::to_string(Poco::Process::id());
    try {
        Poco::File(dir).createDirectories();
        {
            Poco::FileOutputStream out(temp, std::ios::binary | std::ios::trunc);
            Poco::Zip::Compress zip(out, true);
            for (auto const& entry : entries)
                addEntry(zip, entry.second, entry.first);
            // Closing the zip writes its central directory, so it must precede out.close(), and
            // the stream state tells the full result only after both.
            zip.close();
            out.close();
            if (!out.good())
                throw FileError("cannot write '" + temp + "'");
        }
        Poco::File(temp).renameTo(target.toString());
    } catch (...) {
        // A failed clean-up, for instance because the temporary file was never created, is
        // swallowed so that the throw below passes on the original error.
        try {
            Poco::File(temp).remove();
        } catch (...) {
        }
        throw;
    }
    return target.toString();
}

} // namespace bundlecreator
