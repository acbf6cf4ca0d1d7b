#include "BundleWriter.h"

#include <Poco/DateTime.h>
#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/FileStream.h>
#include <Poco/Path.h>
#include <Poco/Process.h>
#include <Poco/Zip/Compress.h>

#include <set>
#include <sstream>

namespace bundlecreator {

namespace {

// One fixed time stamp keeps archives of the same inputs byte for byte identical.
Poco::DateTime const entryTime(2000, 1, 1);

void addEntry(Poco::Zip::Compress& zip, std::string const& source, std::string const& entryName)
{
    Poco::File file(source);
    if (!file.exists() || !file.isFile() || !file.canRead())
        throw FileError("missing or unreadable file '" + source + "'");
    Poco::FileInputStream in(source, std::ios::binary);
    zip.addFile(in, entryTime, Poco::Path(entryName, Poco::Path::PATH_UNIX), Poco::Zip::ZipCommon::CM_DEFLATE,
                Poco::Zip::ZipCommon::CL_MAXIMUM);
}

} // namespace

std::string writeBundle(BundleSpec const& spec, std::string const& outputDir)
{
    std::set<std::string> names{Poco::OSP::BundleManifest::PATH};
    if (!spec.manifest.library.empty())
        names.insert(spec.manifest.library);
    for (auto const& file : spec.files) {
        if (!names.insert(Poco::Path(file).getFileName()).second)
            throw InvalidSpecError("two files would be stored as '" + Poco::Path(file).getFileName() + "'");
    }

    Poco::Path dir = Poco::Path(outputDir).makeDirectory();
    Poco::Path target(dir, spec.manifest.symbolicName + "_" + spec.manifest.version.toString() + ".bndl");
    std::string const temp = target.toString() + ".tmp." + std::to_string(Poco::Process::id());
    try {
        Poco::File(dir).createDirectories();
        {
            Poco::FileOutputStream out(temp, std::ios::binary | std::ios::trunc);
            Poco::Zip::Compress zip(out, true);
            std::istringstream manifest(spec.manifest.format());
            zip.addFile(manifest, entryTime,
                        Poco::Path(Poco::OSP::BundleManifest::PATH, Poco::Path::PATH_UNIX),
                        Poco::Zip::ZipCommon::CM_DEFLATE, Poco::Zip::ZipCommon::CL_MAXIMUM);
            if (!spec.libraryPath.empty())
                addEntry(zip, spec.libraryPath, spec.manifest.library);
            for (auto const& file : spec.files)
                addEntry(zip, file, Poco::Path(file).getFileName());
            zip.close();
            out.close();
            if (!out.good())
                throw FileError("cannot write '" + temp + "'");
        }
        Poco::File(temp).renameTo(target.toString());
    } catch (...) {
        try {
            Poco::File(temp).remove();
        } catch (...) {
        }
        throw;
    }
    return target.toString();
}

} // namespace bundlecreator
