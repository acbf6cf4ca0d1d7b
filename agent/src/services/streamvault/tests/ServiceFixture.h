/*
 * Builds a StreamVault service with private repositories, so that a test can configure it from an
 * XML fragment and then look up the resulting buffered streams by name. The constructor prepares
 * stream types, source streams and the member group; the test then calls one of the two init
 * functions, and the destructor shuts the service down while the repositories still exist.
 */
#pragma once

#include "StoreFixture.h"

#include "BufferedStream.h"
#include "StreamVault.h"

#include <arvolt/serialization/XmlArchive.h>
#include <arvolt/service/MemberRepository.h>
#include <arvolt/service/ServiceArgs.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/StreamGroup.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamTypeCollectionGroup.h>

#include <sstream>

namespace vault_test {

// A StreamVault service on repositories of its own, set up as the service framework does, with
// the streams "src" (values) and "status" (Active).
class VaultHarness
{
public:
    VaultHarness()
        : log("VaultService"), streams(log.logger, '.'),
          vault(std::make_unique<arvolt::StreamVault>(log.logger))
    {
        arvolt::StreamVaultStreamTypeManager().add(*types.repository.AddGroup("StreamVault"));
        streams.add("src", new arvolt::HistoryStream(types.value, 10));
        streams.add("status", new arvolt::HistoryStream(types.status, 1));
        // The group has to exist before the member repository is built on it in the next
        // statement.
        streams.AddGroup("vault");
        members = std::make_unique<arvolt::MemberRepository>("vault", streams.group("vault").lock());
        vault->setMembers(*members, types.repository);
    }

    // Runs before any member is destroyed, so the service stops while its streams, types and
    // logger are still alive.
    ~VaultHarness() { vault->shutdown(); }

    // Initialises from the service node's inner XML.
    void init(std::string const& inner)
    {
        std::istringstream xml("<Service Name=\"vault\" Type=\"StreamVault\">" + inner + "</Service>");
        arvolt::core::serialization::XmlArchive archive(xml);
        arvolt::ServiceArgs const args{{},      &streams, &types.repository, nullptr,
                                       nullptr, nullptr,  &log.logger};
        vault->init(archive.GetRoot(), args);
    }

    // As the service framework does it: the base keeps the node for writing it back.
    void initLikeTheFramework(std::string const& inner)
    {
        std::istringstream xml("<Service Name=\"vault\" Type=\"StreamVault\">" + inner + "</Service>");
        arvolt::core::serialization::XmlArchive archive(xml);
        arvolt::ServiceArgs const args{{},      &streams, &types.repository, nullptr,
                                       nullptr, nullptr,  &log.logger};
        vault->preInit(archive.GetRoot(), args, *members);
        vault->init(archive.GetRoot(), args, *members);
    }

    // The reference points into the repository, so it must not outlive the harness.
    arvolt::BufferedStream& buffered(std::string const& name)
    {
        return streams.get<arvolt::BufferedStream>(name);
    }

    TestTypes types{false};
    CapturedLogger log;
    arvolt::core::streamcore::StreamRepository streams;
    std::unique_ptr<arvolt::MemberRepository> members;
    // Declared last and so destroyed first, ahead of the repositories it was given.
    std::unique_ptr<arvolt::StreamVault> vault;
};

} // namespace vault_test
