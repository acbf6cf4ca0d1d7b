/*
 * Replaces a file in one step: the content goes to a uniquely named sibling first, and a rename
 * puts it in place only after the copy and the close have succeeded.
 */
#include "ReplacingFile.h"

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/FileStream.h>
#include <Poco/Path.h>
#include <Poco/Process.h>
#include <Poco/StreamCopier.h>

#include <atomic>

namespace Poco {
namespace OSP {

void writeReplacing(std::string const& target, std::istream& content)
{
    // The process id separates processes and the counter separates calls within one, so parallel
    // writers to one target get different temporary names.
    static std::atomic<unsigned> counter{0};
    std::string const temp =
        target + ".part." + std::to_string(Poco::Process::id()) + "." + std::to_string(++counter);
    try {
        Poco::File(Poco::Path(target).parent()).createDirectories();
        {
            Poco::FileOutputStream out(temp, std::ios::binary | std::ios::trunc);
            Poco::StreamCopier::copyStream(content, out);
            // A source that failed on the way (a damaged archive entry) replaces nothing.
            if (content.bad())
                throw Poco::ReadFileException("Cannot read the content for", target);
            // Closing flushes the last bytes, so a full disk may show only here.
            out.close();
            if (!out.good())
                throw Poco::WriteFileException(temp);
        }
        Poco::File(temp).renameTo(target);
    } catch (...) {
        try {
            if (Poco::File(temp).exists())
                Poco::File(temp).remove();
        } catch (...) {
        }
        throw;
    }
}

} // namespace OSP
} // namespace Poco
