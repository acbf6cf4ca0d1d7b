/*
 * Wipes storage in two ways: by running a script and waiting for its result, or by deleting a
 * directory tree and creating the directory again. Both log their start and end and report failure
 * by throwing, so an end message means the steps before it succeeded.
 */
#include "datadirectory/Formatter.h"

#include "datadirectory/DataFilesHandler.h"

#include "tavrinolog/TavrinoLogger.h"
#include "tavutil/Assertion.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace tgx::formatter {

namespace fs = std::filesystem;

namespace {

const char* const kSource = "src/lib/datadirectory/Formatter";
const char* const kFormatScript = "/usr/sbin/partition-and-format-sd-card-to-tavlog.sh";

void fail(const char* expression, std::string const& message, int line)
{
    throw std::runtime_error(assertion::text(expression, message, kSource, line));
}

} // namespace

void formatSdCard(TavrinoLogger const& logger)
{
    logger.logSync(tavrinoLogger::TRACE, "formatSdCard", "SdCardFormatter: format start");
    const int ret = std::system(kFormatScript);
    // The value is a wait status, not an exit code, so the checks go in this order: no status at
    // all, an abnormal end such as a signal, then the script's own code.
    if (ret == -1) {
        fail("not (ret == -1)", "SdCardFormatter: error executing format command: system() returned -1", 60);
    }
    if (!WIFEXITED(ret)) {
        fail("WIFEXITED(ret)", "SdCardFormatter: formatting script exited abnormally", 62);
    }
    if (WEXITSTATUS(ret) != 0) {
        fail("WEXITSTATUS(ret) == 0",
             "SdCardFormatter: formatting script exited with exit code " + std::to_string(WEXITSTATUS(ret)),
             64);
    }
    logger.logSync(tavrinoLogger::INFO, "formatSdCard",
                   "SdCardFormatter: formatting script returned successfully");
    logger.logSync(tavrinoLogger::TRACE, "formatSdCard", "SdCardFormatter: format end");
}

void formatPath(TavrinoLogger const& logger, std::string const& path)
{
    // A missing path would pass requireOwnDirectory, so it has to be refused here.
    if (!fs::exists(path)) {
        throw std::invalid_argument(
            assertion::text("fs::exists(path)", "Given path " + path + " does not exist", kSource, 80));
    }
    // Removal follows nothing: a link or a foreign directory is refused before anything goes.
    DataFilesHandler::requireOwnDirectory(path, kSource, 84);
    logger.logSync(tavrinoLogger::TRACE, "formatPath", "PathFormatter: format start");
    fs::remove_all(path);
    // remove_all takes the directory itself away too, so it must be created again for the path to
    // stay usable.
    fs::create_directories(path);
    logger.logSync(tavrinoLogger::TRACE, "formatPath", "PathFormatter: format end");
}

} // namespace tgx::formatter
