/*
 * Tests the C interface over the persistence streams of a configuration held in memory. The
 * fixture loads the document and its services for each test, and a helper walks one service's
 * streams into rows of text for comparison. The second test covers null arguments and the
 * ownership of streams after a shallow destroy.
 */
#include <arvolt/vaultbook/vaultbook.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Service 0 mixes real streams with stray text, a comment and a foreign element, which must all be
// skipped. Service 1 has an empty "Streams" and service 2 has none. "Kept" leaves out the storage,
// "Blind" the observe attribute too.
std::string const globalConfig = R"(<GlobalConfig><ServiceRepository><Services>
  <Service Name="Vault" Type="StreamVault">
    <Storages><Storage Name="disk"/></Storages>
    <Streams>
      <Stream Name="Buffered" Source="Raw" Observe="Raw.Status" Storage="disk" MaxSize="10"/>
      text <!-- comment -->
      <Other Name="x" Source="y" Observe="z"/>
      <Stream Name="Kept" Source="In" Observe="In"/>
      <Stream Name="Blind" Source="In"/>
    </Streams>
  </Service>
  <Service Name="EmptyVault" Type="StreamVault"><Streams/></Service>
  <Service Name="Broker" Type="BrokerLink"/>
</Services></ServiceRepository></GlobalConfig>)";

class VaultbookTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal assertion, since nothing later works without a configuration.
        ASSERT_EQ(avc_config_create_from_string(&config_, globalConfig.data(), globalConfig.size()),
                  AVC_SUCCESS);
        ASSERT_EQ(avc_services_get(config_, &services_), AVC_SUCCESS);
    }
    void TearDown() override
    {
        // The false releases the service handles along with their array, before the configuration
        // they came from.
        avc_services_destroy_collection(services_, false);
        avc_config_destroy(config_);
    }
    static std::string lastError() { return avc_last_error_str() ? avc_last_error_str() : "(null)"; }

    // Each stream as "name source observe storage", a failing getter giving its status.
    std::vector<std::string> streams(int service)
    {
        AvcStreamVault* vault = nullptr;
        EXPECT_EQ(avc_persistence_load(&vault, services_[service]), AVC_SUCCESS);
        AvcPersistenceStream** streams = nullptr;
        EXPECT_EQ(avc_persistence_streams_get(&streams, vault), AVC_SUCCESS);
        std::vector<std::string> rows;
        for (AvcPersistenceStream** s = streams; *s; ++s) {
            std::string row;
            for (auto getter : {avc_persistence_stream_get_name, avc_persistence_stream_get_source,
                                avc_persistence_stream_get_observe, avc_persistence_stream_get_storage}) {
                // Starts null for each getter, so the free below is harmless when a failing getter
                // writes nothing.
                char* value = nullptr;
                int status = getter(&value, *s);
                // The separator goes in once the row has text, so an empty storage leaves a
                // trailing space, as in "Kept In In ".
                row += (row.empty() ? "" : " ") +
                       (status == AVC_SUCCESS ? std::string(value) : std::to_string(status));
                std::free(value);
            }
            rows.push_back(row);
        }
        EXPECT_EQ(avc_persistence_streams_destroy_collection(streams, false), AVC_SUCCESS);
        EXPECT_EQ(avc_persistence_destroy(vault), AVC_SUCCESS);
        return rows;
    }

    AvcConfig* config_ = nullptr;
    AvcService** services_ = nullptr;
};

TEST_F(VaultbookTest, BufferedStreamsWithTheirFourAttributes)
{
    // "Blind" has no "Observe", so its third place shows the status -2, and its empty storage
    // follows as nothing after the space.
    EXPECT_EQ(streams(0),
              (std::vector<std::string>{"Buffered Raw Raw.Status disk", "Kept In In ", "Blind In -2 "}));
    // The storage getter and the destroy calls succeeded after the failure, yet its text is still
    // there: success does not clear the last error.
    EXPECT_EQ(lastError(), "`Stream` node misses `Observe` attribute");
    EXPECT_TRUE(streams(1).empty());
    EXPECT_TRUE(streams(2).empty());
}

TEST_F(VaultbookTest, NullPoliciesAndSingleDestroy)
{
    AvcStreamVault* vault = nullptr;
    ASSERT_EQ(avc_persistence_load(&vault, services_[0]), AVC_SUCCESS);
    AvcPersistenceStream** streams = nullptr;
    ASSERT_EQ(avc_persistence_streams_get(&streams, vault), AVC_SUCCESS);
    // A call meant to fail, so that the error text saved next is a recent one; the refused calls
    // below must leave it unchanged.
    avc_config_create_from_string(nullptr, "", 0);
    std::string before = lastError();
    char* value = nullptr;
    AvcStreamVault* none = nullptr;
    EXPECT_EQ(avc_persistence_load(nullptr, services_[0]), AVC_INVALID_PARAM);
    EXPECT_EQ(avc_persistence_load(&none, nullptr), AVC_INVALID_PARAM);
    EXPECT_EQ(avc_persistence_streams_get(nullptr, vault), AVC_INVALID_PARAM);
    EXPECT_EQ(avc_persistence_streams_get(&streams, nullptr), AVC_INVALID_PARAM);
    for (auto getter : {avc_persistence_stream_get_name, avc_persistence_stream_get_source,
                        avc_persistence_stream_get_observe, avc_persistence_stream_get_storage}) {
        EXPECT_EQ(getter(nullptr, streams[0]), AVC_INVALID_PARAM);
        EXPECT_EQ(getter(&value, nullptr), AVC_INVALID_PARAM);
    }
    EXPECT_EQ(lastError(), before);
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(none, nullptr);

    // The shallow destroy frees the array, so the three pointers are copied out first.
    std::vector<AvcPersistenceStream*> items(streams, streams + 3);
    AvcPersistenceStream* kept = streams[1];
    EXPECT_EQ(avc_persistence_streams_destroy_collection(streams, true), AVC_SUCCESS);
    EXPECT_EQ(avc_persistence_streams_destroy(items[0]), AVC_SUCCESS);
    EXPECT_EQ(avc_persistence_streams_destroy(items[2]), AVC_SUCCESS);
    // "Kept" must still answer after the array and both of its neighbours are gone.
    ASSERT_EQ(avc_persistence_stream_get_name(&value, kept), AVC_SUCCESS);
    EXPECT_STREQ(value, "Kept");
    std::free(value);
    EXPECT_EQ(avc_persistence_streams_destroy(kept), AVC_SUCCESS);
    // Null is accepted by the destroy calls as nothing to do.
    EXPECT_EQ(avc_persistence_streams_destroy(nullptr), AVC_SUCCESS);
    EXPECT_EQ(avc_persistence_destroy(vault), AVC_SUCCESS);
    EXPECT_EQ(avc_persistence_destroy(nullptr), AVC_SUCCESS);
}

} // namespace
