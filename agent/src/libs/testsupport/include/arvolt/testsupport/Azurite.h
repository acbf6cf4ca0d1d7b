#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace arvolt {
namespace testsupport {

// An in-memory azurite blob server on a free 127.0.0.1 port, started by the test, with one
// container and an account SAS computed from the published development key.
class Azurite
{
public:
    // Empty when node or azurite cannot be found: the reason to skip.
    static std::string missing();

    Azurite();
    ~Azurite();
    Azurite(Azurite const&) = delete;
    Azurite& operator=(Azurite const&) = delete;

    std::uint16_t port() const { return port_; }
    // The account SAS query, without "?".
    std::string const& sas() const { return sas_; }
    // "http://127.0.0.1:<port>/devstoreaccount1/<container>/<blobname>?<sas>", as an announcement answers.
    std::string storageUrl() const;
    // A URL below the container with the SAS appended.
    std::string url(std::string const& pathAndQuery) const;
    // The committed blob's bytes; throws when it does not exist.
    std::string blob(std::string const& name) const;
    // The sizes of the blob's uncommitted blocks, in order; empty when it has none or does not exist.
    std::vector<std::uint64_t> uncommittedBlockSizes(std::string const& name) const;
    // Puts one uncommitted block with a raw request.
    void putBlock(std::string const& blobName, std::string const& blockId, std::string const& bytes) const;

    static std::string const container;

private:
    std::uint16_t port_;
    std::string sas_;
    struct Process;
    std::unique_ptr<Process> process_;
};

} // namespace testsupport
} // namespace arvolt
