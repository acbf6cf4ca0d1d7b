/*
 * Checks three tools on one stored scan: rangeprobe writes it, dirlist lists it, and sizemend must
 * find nothing to mend. The lambda runs in the child and returns a failure text, empty on success,
 * which the parent compares at the end. The steps depend on their order: the scan must exist
 * before its id and uuid are read, and dirlist is first run while no redis-server is up, then
 * again with one. The data directory is opened once before the tools and once after them, so the
 * last check sees what they left on disk.
 */
#include "datadirectory/DataDirectory.h"
#include "tavrinolog/TavrinoLogger.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/ProgramRun.h"
#include "testsupport/RedisServer.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// A stored scan on the road through the tools, in a child with its own mounts and network: the test's
// folder is "/tmp" (rangeprobe's data directory "/tmp/tavrino" lies in it) and "/sdcard" is that same
// data directory, as the tools read it; a redis-server of its own on 127.0.0.1:6379 takes dirlist's log.
TEST(Tools, AScanOfRangeprobeIsListedAndLeftAsItIs)
{
    testsupport::TempDir dir;
    // The folder is made before the child starts, because it is the source mounted as "/sdcard".
    const std::string data = dir.file("tavrino");
    std::filesystem::create_directory(data);
    const auto outcome = testsupport::runInPrivateMountAndNetworkNamespace(
        {{data, "/sdcard"}, {dir.path().string(), "/tmp"}}, []() -> std::string {
            auto scan = testsupport::runCommand(RANGEPROBE_DEVSIM " -T -D 2 -m 5000 -s -q > /dev/null 2>&1");
            if (scan.code != 0) {
                return "rangeprobe exit code " + std::to_string(scan.code);
            }
            std::uint64_t sequence = 0;
            std::uint64_t uuid = 0;
            {
                tgx::TavrinoLogger logger("toolstest");
                tgx::DataDirectory directory("/sdcard/", logger, true);
                const auto entries = directory.getAllEntries();
                // Exactly one entry is required, so that front() below is surely the scan just
                // made and not a leftover.
                if (entries.size() != 1) {
                    return "entries stored: " + std::to_string(entries.size());
                }
                uuid = entries.front().first;
                sequence = entries.front().second.seqNr();
            }
            {
                // Without a redis-server dirlist must end with code 1. This has to come before the
                // server object below, which lives until the lambda returns. The inner block also
                // ends the first listing, so the name is free for the second one.
                auto listing = testsupport::runCommand(DIRLIST_DEVSIM " 2>&1");
                if (listing.code != 1) {
                    return "dirlist without redis: exit code " + std::to_string(listing.code);
                }
            }
            testsupport::RedisServer redis(testsupport::RedisServer::FixedPort{6379});
            auto listing = testsupport::runCommand(DIRLIST_DEVSIM);
            if (listing.code != 0) {
                return "dirlist exit code " + std::to_string(listing.code) + ": " + listing.err;
            }
            // The comma after the number belongs to the searched text: with sequence 1, "\"id\":
            // 1," does not match an entry whose id is 12.
            for (const std::string& part :
                 {"\"id\": " + std::to_string(sequence) + ",", "\"uuid\": " + std::to_string(uuid) + ","}) {
                if (listing.out.find(part) == std::string::npos) {
                    return "listing without " + part + ": " + listing.out;
                }
            }
            auto mend = testsupport::runCommand(SIZEMEND_DEVSIM " 2>&1");
            // The exit code alone is not enough here: the output must also lack the words that
            // announce an erroneous entry.
            if (mend.code != 0 || mend.out.find("Found erroneous") != std::string::npos) {
                return "sizemend: " + std::to_string(mend.code) + " " + mend.out;
            }
            // A new logger and directory are built on the same path, since the first pair was
            // destroyed before the tools ran. Both counters must still be 0 for the sequence noted
            // at the start.
            tgx::TavrinoLogger logger("toolstest");
            tgx::DataDirectory directory("/sdcard/", logger, true);
            const auto& info = directory.getSequenceForId(sequence).getProto();
            if (info.scanning_total() != 0 || info.scanning_done() != 0) {
                return "counters " + std::to_string(info.scanning_total()) + "/" +
                       std::to_string(info.scanning_done());
            }
            return std::string();
        });
    // A machine on which the child could not be run skips the test. A child that ran but did not
    // exit normally fails it and shows the signal.
    if (!outcome.ran) {
        GTEST_SKIP() << outcome.skipReason;
    }
    EXPECT_TRUE(outcome.exited) << outcome.signal;
    EXPECT_EQ(outcome.failure, "");
}

} // namespace
