/*
 * Tests the lookups in a loaded configuration: services, streams, stream types with their versions
 * and fields, and the errors each reports. Most tests read one shared document through the C API,
 * and some load a small one of their own to change a single condition. Results are turned into
 * strings, with status and last error standing in for a failure, so that a whole table can be
 * compared at once. Handles and strings belong to the caller: strings go through take, handles to
 * the matching destroy call, and both before the fixture drops the configuration.
 */
#include "ConfigFixture.h"

#include <arvolt/setupbook/AvcStreamTypeOffTree.h>
#include <arvolt/setupbook/BaseElement.h>

#include <Poco/DOM/Element.h>

#include <functional>

#include <vector>

namespace {

// The order of elements matters, as the tests expect document order. Odd entries are there on
// purpose: elements without Name, Type, Version or Key, a comment and a foreign element among the
// services, a group whose name looks like part of a path expression, and versions that are equal,
// unreadable or not sorted. Adding a stream or service here changes the expected lists below.
std::string const globalConfig = R"(<GlobalConfig>
  <ServiceRepository>
    <Services>
      <Service Name="Broker" Type="BrokerLink"/>
      <!-- a comment -->
      <Other Name="NotAService"/>
      <Service Name="Vault" Type="StreamVault"/>
      <Service Type="Nameless"/>
    </Services>
  </ServiceRepository>
  <StreamRepository>
    <Group Name="RootGroup">
      <Streams>
        <Stream Name="A" Type="T" TypeVersion="1.0"/>
        <Stream Name="B" Type="T"/>
      </Streams>
      <Groups>
        <Group Name="G1">
          <Streams><Stream Name="C" Type="T"/></Streams>
          <Groups>
            <Group Name="G2"><Streams><Stream Name="D"/></Streams></Group>
          </Groups>
        </Group>
        <Group Name="G3"><Streams><Stream Name="E" Type="T"/></Streams></Group>
        <Group Name="Lab">
          <Groups>
            <Group Name="Sensors"><Streams><Stream Name="Temp" Type="Reading" TypeVersion="2"/></Streams></Group>
          </Groups>
        </Group>
        <Group Name="x']/*/Group[@Name='G1"><Streams><Stream Name="Tricky']" Type="T"/></Streams></Group>
        <Group><Streams><Stream Name="InNameless" Type="T"/></Streams></Group>
      </Groups>
    </Group>
  </StreamRepository>
  <StreamTypeRepository>
    <Group Name="RootGroup">
      <TypeCollections>
        <TypeCollection Name="Reading">
          <Types>
            <Type Version="1.0.0"><Entries><Entry Key="value" Type="Double"/></Entries></Type>
            <Type Version="2.0.0"><Entries>
              <Entry Key="i8" Type="Int8"/><Entry Key="i16" Type="Int16"/><Entry Key="i32" Type="Int32"/>
              <Entry Key="i64" Type="Int64"/><Entry Key="u8" Type="UInt8"/><Entry Key="u16" Type="UInt16"/>
              <Entry Key="u32" Type="UInt32"/><Entry Key="u64" Type="UInt64"/><Entry Key="f" Type="Float"/>
              <Entry Key="d" Type="Double"/><Entry Key="b" Type="Bool"/><Entry Key="s" Type="String"/>
              <Entry Key="bad" Type="int32"/><Entry Type="String"/>
            </Entries></Type>
            <Type Version="1.5"/>
          </Types>
        </TypeCollection>
        <TypeCollection Name="Twins">
          <Types><Type Version="1.2.0" Id="first"/><Type Version="1.2.0" Id="second"/><Type Version="1.0"/></Types>
        </TypeCollection>
        <TypeCollection Name="Empty"><Types/></TypeCollection>
        <TypeCollection Name="Unversioned"><Types><Type/><Type Version="3"/></Types></TypeCollection>
        <TypeCollection Name="BadVersion"><Types><Type Version="x.y"/></Types></TypeCollection>
      </TypeCollections>
      <Groups>
        <Group Name="Lab">
          <TypeCollections>
            <TypeCollection Name="Probe"><Types><Type Version="0.1"/></Types></TypeCollection>
          </TypeCollections>
        </Group>
      </Groups>
    </Group>
  </StreamTypeRepository>
</GlobalConfig>)";

class RepositoryTest : public ConfigFixture
{
protected:
    void SetUp() override { load(globalConfig); }

    // Lists the root group's streams, with their own names or with full ones. A name that cannot
    // be read becomes its status in angle brackets, such as "<-2>", so one bad stream does not
    // hide the others.
    std::vector<std::string> streamNames(bool recursive, bool full)
    {
        AvcStream** streams = nullptr;
        EXPECT_EQ(avc_streams_get_for_group(config_, nullptr, recursive, &streams), AVC_SUCCESS)
            << lastError();
        std::vector<std::string> names;
        // The array ends with a NULL entry; the extra test of s covers a failed call that left no
        // array.
        for (AvcStream** s = streams; s && *s; ++s) {
            char* name = nullptr;
            int status = full ? avc_streams_get_full_name(*s, &name) : avc_streams_get_name(*s, &name);
            names.push_back(status == AVC_SUCCESS ? take(name) : "<" + std::to_string(status) + ">");
        }
        // With false the streams are released along with the array, so the handles are dead after
        // this. With true they would stay with the caller, as the services test shows.
        avc_streams_destroy_collection(streams, false);
        return names;
    }

    // The full name of the stream found, or the status and last error.
    std::string resolveStream(char const* fullName)
    {
        AvcStream* stream = nullptr;
        // A failure hands out no stream, so that path has nothing to destroy.
        int status = avc_streams_resolve(&stream, fullName, config_);
        if (status != AVC_SUCCESS)
            return std::to_string(status) + " " + lastError();
        char* name = nullptr;
        EXPECT_EQ(avc_streams_get_full_name(stream, &name), AVC_SUCCESS) << lastError();
        avc_streams_destroy(stream);
        // The name is a separate malloc'ed string and outlives the stream destroyed just before.
        return take(name);
    }

    // "<full name> <version> <Id>" of the type found, or the status and last error.
    std::string resolveType(char const* fullName, char const* version)
    {
        AvcStreamType* type = nullptr;
        int status = avc_streamtypes_resolve(&type, fullName, version, config_);
        if (status != AVC_SUCCESS)
            return std::to_string(status) + " " + lastError();
        char* name = nullptr;
        AvcVersion* found = nullptr;
        EXPECT_EQ(avc_streamtypes_get_full_name(type, &name), AVC_SUCCESS) << lastError();
        std::string result = take(name);
        // The version is added only when it can be read; otherwise the result is the full name
        // alone. A type stored as "1.5" comes out as "1.5.0", since the three numbers are always
        // written.
        if (avc_streamtypes_get_version(type, &found) == AVC_SUCCESS) {
            uint8_t major, minor;
            uint16_t patch;
            avc_version_values_get(found, &major, &minor, &patch);
            // to_string turns the 8-bit numbers into digits, where a stream could print them as
            // characters.
            result += " " + std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
            avc_version_destroy(found);
        }
        avc_streamtypes_destroy(type);
        return result;
    }
};

// The comment and the Other element are skipped, while the Service without a Name stays in the
// list and fails only when its name is asked for.
TEST_F(RepositoryTest, ServicesListOnlyServiceElements)
{
    AvcService** services = nullptr;
    ASSERT_EQ(avc_services_get(config_, &services), AVC_SUCCESS);
    std::vector<std::string> listed;
    for (AvcService** s = services; *s; ++s) {
        char* name = nullptr;
        char* type = nullptr;
        // The status is kept because the error text is read after the type call below. That works
        // as long as a successful call leaves the last error alone.
        int nameStatus = avc_services_get_name(*s, &name);
        ASSERT_EQ(avc_services_get_type_name(*s, &type), AVC_SUCCESS);
        listed.push_back((nameStatus == AVC_SUCCESS ? take(name) : lastError()) + "/" + take(type));
    }
    EXPECT_EQ(listed, (std::vector<std::string>{"Broker/BrokerLink", "Vault/StreamVault",
                                                "`Service` node misses `Name` attribute/Nameless"}));
    AvcService* kept = services[0];
    // The handles are copied out before the array goes away; the fixed range matches the three
    // services expected above.
    std::vector<AvcService*> others(services + 1, services + 3);
    // With true only the array is released, and each service then has to be destroyed on its own.
    EXPECT_EQ(avc_services_destroy_collection(services, true), AVC_SUCCESS);
    for (AvcService* other : others)
        EXPECT_EQ(avc_services_destroy(other), AVC_SUCCESS);
    char* name = nullptr;
    // The first service still answers after the array and its neighbours are gone, so a handle
    // depends on neither.
    EXPECT_EQ(avc_services_get_name(kept, &name), AVC_SUCCESS);
    EXPECT_EQ(take(name), "Broker");
    EXPECT_EQ(avc_services_destroy(kept), AVC_SUCCESS);
    EXPECT_EQ(avc_services_destroy(nullptr), AVC_SUCCESS);
    EXPECT_EQ(avc_services_destroy_collection(nullptr, false), AVC_SUCCESS);
}

// A repository without its Services element is malformed and leaves the output alone, while an
// empty Services element is a success with an array that holds just the closing NULL.
TEST_F(RepositoryTest, ServicesSectionMissingOrEmpty)
{
    AvcService** services = nullptr;
    load("<GlobalConfig><ServiceRepository/></GlobalConfig>");
    EXPECT_EQ(avc_services_get(config_, &services), AVC_CONFIG_MALFORMED);
    EXPECT_EQ(lastError(), "ServiceRepository section invalid or missing");
    EXPECT_EQ(services, nullptr);
    load("<GlobalConfig><ServiceRepository><Services/></ServiceRepository></GlobalConfig>");
    ASSERT_EQ(avc_services_get(config_, &services), AVC_SUCCESS);
    EXPECT_EQ(services[0], nullptr);
    EXPECT_EQ(avc_services_destroy_collection(services, false), AVC_SUCCESS);
}

TEST_F(RepositoryTest, StreamsOfTheRootGroupInDepthFirstOrder)
{
    EXPECT_EQ(streamNames(false, false), (std::vector<std::string>{"A", "B"}));
    // A group's own streams come before those of its subgroups, and G1 is followed down to G2
    // before G3 is visited.
    EXPECT_EQ(streamNames(true, false),
              (std::vector<std::string>{"A", "B", "C", "D", "E", "Temp", "Tricky']", "InNameless"}));
    // Full names leave out RootGroup and join the group names with ".", the separator used when
    // the repository sets none. The stream in the nameless group has a name of its own, so only
    // its full name fails.
    EXPECT_EQ(streamNames(true, true),
              (std::vector<std::string>{"A", "B", "G1.C", "G1.G2.D", "G3.E", "Lab.Sensors.Temp",
                                        "x']/*/Group[@Name='G1.Tricky']", "<-2>"}));
    // The text comes from the last stream listed; releasing the collection must not have changed
    // it.
    EXPECT_EQ(lastError(), "`Group` node misses `Name` attribute");
}

TEST_F(RepositoryTest, OnlyTheRootGroupIsSupported)
{
    AvcStreamsGroup* root = nullptr;
    ASSERT_EQ(avc_streams_group_get_root(config_, &root), AVC_SUCCESS);
    AvcStream** streams = nullptr;
    // Even the handle of the real root group is refused: the root is asked for by passing NULL.
    EXPECT_EQ(avc_streams_get_for_group(config_, root, true, &streams), AVC_NOT_IMPLEMENTED);
    EXPECT_EQ(lastError(), "Only root group (i.e. group == NULL) supported");
    EXPECT_EQ(streams, nullptr);
    AvcStreamsGroup** groups = nullptr;
    EXPECT_EQ(avc_streams_subgroups_get(config_, root, &groups), AVC_NOT_IMPLEMENTED);
    // The handle is released before load below replaces the configuration it came from.
    EXPECT_EQ(avc_streams_group_destroy(root), AVC_SUCCESS);
    EXPECT_EQ(avc_streams_group_destroy(nullptr), AVC_SUCCESS);

    load("<GlobalConfig/>");
    // A document without any stream repository is no error here: the list is empty, and a root
    // group handle is still given out.
    ASSERT_EQ(avc_streams_get_for_group(config_, nullptr, true, &streams), AVC_SUCCESS);
    EXPECT_EQ(streams[0], nullptr);
    avc_streams_destroy_collection(streams, false);
    ASSERT_EQ(avc_streams_group_get_root(config_, &root), AVC_SUCCESS);
    avc_streams_group_destroy(root);
}

// The name is split at ".", the last piece names the stream and the pieces before it name nested
// groups below the root. On success the full name is rebuilt from the element found, so the answer
// shows where the search ended.
TEST_F(RepositoryTest, StreamsResolveByFullName)
{
    struct Case
    {
        char const* name;
        std::string expected;
    };
    // "Lab." ends in an empty piece that no stream is named after, "C" exists only inside G1, and
    // with slashes the whole text is one piece. The name ending in "G1.C" would reach G1's stream
    // if it were pasted into a path expression; compared as plain text, it finds the oddly named
    // group, which has no C. The empty name has no pieces and is refused with another status than
    // a name not found.
    std::vector<Case> cases{
        {"A", "A"},
        {"Lab.Sensors.Temp", "Lab.Sensors.Temp"},
        {"G1.G2.D", "G1.G2.D"},
        {"Lab.", "-10 Stream 'Lab.' could not be found"},
        {"Lab/Sensors/Temp", "-10 Stream 'Lab/Sensors/Temp' could not be found"},
        {"C", "-10 Stream 'C' could not be found"},
        // Names are compared, never pasted into a path: quotes and brackets find only their own element.
        {"x']/*/Group[@Name='G1.Tricky']", "x']/*/Group[@Name='G1.Tricky']"},
        {"x']/*/Group[@Name='G1.C", "-10 Stream 'x']/*/Group[@Name='G1.C' could not be found"},
        {"G1.C' or @Name='A", "-10 Stream 'G1.C' or @Name='A' could not be found"},
        {"", "-1 Out of range: empty stream name"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(resolveStream(c.name), c.expected) << c.name;
}

// Any one character of the separator splits, so "/" and ":" may be mixed in a name. The dot is
// then an ordinary character, and the second group shows that "Lab.Sensors" is one name.
TEST_F(RepositoryTest, GroupSeparatorSplitsAtEachOfItsCharacters)
{
    load(R"(<GlobalConfig><StreamRepository GroupSeparator="/:"><Group Name="RootGroup"><Groups>
        <Group Name="Lab"><Groups><Group Name="Sensors"><Streams><Stream Name="Temp" Type="T"/></Streams></Group>
        </Groups></Group><Group Name="Lab.Sensors"><Streams><Stream Name="Temp" Type="T"/></Streams></Group>
        </Groups></Group></StreamRepository></GlobalConfig>)");
    // Full names join with the whole separator text.
    EXPECT_EQ(resolveStream("Lab/Sensors/Temp"), "Lab/:Sensors/:Temp");
    EXPECT_EQ(resolveStream("Lab:Sensors/Temp"), "Lab/:Sensors/:Temp");
    // Splitting gives "Lab.Sensors" and "Temp", so the group of that literal name is found, not
    // Sensors inside Lab.
    EXPECT_EQ(resolveStream("Lab.Sensors/Temp"), "Lab.Sensors/:Temp");
    // Nothing splits this text, so it is looked up as a single stream name directly in the root
    // group.
    EXPECT_EQ(resolveStream("Lab.Sensors.Temp"), "-10 Stream 'Lab.Sensors.Temp' could not be found");
}

TEST_F(RepositoryTest, StreamsAreFoundOnlyBelowTheNamedRootGroup)
{
    load(R"(<GlobalConfig><StreamRepository><Group Name="Top"><Streams><Stream Name="A" Type="T"/></Streams>
        </Group></StreamRepository></GlobalConfig>)");
    // Resolving insists on a top group named RootGroup.
    EXPECT_EQ(resolveStream("A"), "-10 Stream 'A' could not be found");
    // Listing accepts the top group under another name, and the full name then includes it.
    EXPECT_EQ(streamNames(false, true), std::vector<std::string>{"Top.A"});
}

// A missing TypeVersion is fine and gives NULL, while a missing Type is malformed. The version is
// handed out as written: "1.0" stays "1.0".
TEST_F(RepositoryTest, StreamTypeAndVersionOfAStream)
{
    struct Case
    {
        char const* stream;
        int status;
        std::string type;
        std::string version;
    };
    std::vector<Case> cases{{"A", AVC_SUCCESS, "T", "1.0"},
                            {"B", AVC_SUCCESS, "T", "(null)"},
                            {"G1.G2.D", AVC_CONFIG_MALFORMED, "(untouched)", "(null)"}};
    for (auto const& c : cases) {
        AvcStream* stream = nullptr;
        ASSERT_EQ(avc_streams_resolve(&stream, c.stream, config_), AVC_SUCCESS);
        // The address of this local array marks an output that was never written. It is not
        // malloc'ed memory, so it must not reach take or free.
        char untouched[] = "(untouched)";
        char* type = untouched;
        char* version = untouched;
        EXPECT_EQ(avc_streams_get_type(&type, &version, stream), c.status) << c.stream;
        // The pointer is compared first because a failing call leaves the type output alone.
        EXPECT_EQ(type == untouched ? std::string(untouched) : take(type), c.type) << c.stream;
        // No such test is made for the version: the call has to overwrite it in each of these
        // cases, even the failing one, with NULL or a malloc'ed string.
        EXPECT_EQ(take(version), c.version) << c.stream;
        type = untouched;
        // The version output is optional, and leaving it out must not change the status.
        EXPECT_EQ(avc_streams_get_type(&type, nullptr, stream), c.status) << c.stream;
        if (type != untouched)
            std::free(type);
        avc_streams_destroy(stream);
    }
    // The text comes from the last case, the one without a Type; the destroy call after it must
    // leave it in place.
    EXPECT_EQ(lastError(), "`Stream` node misses `Type` attribute");
}

// The functions differ in how they report a NULL argument: some return the status silently, some
// set a specific text and some a general one. The table fixes that choice for each, so a change to
// it shows here.
TEST_F(RepositoryTest, NullPoliciesOfTheStreamFamilies)
{
    AvcStream* stream = nullptr;
    ASSERT_EQ(avc_streams_resolve(&stream, "A", config_), AVC_SUCCESS);
    AvcStreamType* type = nullptr;
    ASSERT_EQ(avc_streamtypes_resolve(&type, "Reading", nullptr, config_), AVC_SUCCESS);
    char* text = nullptr;
    AvcStream** streams = nullptr;
    AvcService** services = nullptr;
    AvcVersion* version = nullptr;
    struct Check
    {
        char const* name;
        std::function<int()> call;
        char const* text; // NULL: silent, the last error stays
    };
    // Where a row passes several NULLs, the expected text names the argument checked first: the
    // output, then the name, then the configuration. Type lookups say "stream" for their output
    // just as stream lookups do.
    std::vector<Check> checks{
        {"services config", [&] { return avc_services_get(nullptr, &services); }, nullptr},
        {"services out", [&] { return avc_services_get(config_, nullptr); }, nullptr},
        {"service name", [&] { return avc_services_get_name(nullptr, &text); }, nullptr},
        {"service type", [&] { return avc_services_get_type_name(nullptr, &text); }, nullptr},
        {"streams config", [&] { return avc_streams_get_for_group(nullptr, nullptr, true, &streams); },
         nullptr},
        {"streams out", [&] { return avc_streams_get_for_group(config_, nullptr, true, nullptr); }, nullptr},
        {"stream name", [&] { return avc_streams_get_name(stream, nullptr); }, nullptr},
        {"stream full name", [&] { return avc_streams_get_full_name(nullptr, &text); }, nullptr},
        {"resolve out", [&] { return avc_streams_resolve(nullptr, nullptr, nullptr); },
         "stream must be an initialized placeholder"},
        {"resolve name", [&] { return avc_streams_resolve(&stream, nullptr, nullptr); },
         "full_name cannot be NULL"},
        {"resolve config", [&] { return avc_streams_resolve(&stream, "A", nullptr); },
         "AvcConfig must be initialized"},
        {"type out", [&] { return avc_streams_get_type(nullptr, nullptr, nullptr); },
         "`type_name` must be an initialized placeholder"},
        {"type stream", [&] { return avc_streams_get_type(&text, nullptr, nullptr); },
         "AvcStream must be initialized"},
        {"type resolve out", [&] { return avc_streamtypes_resolve(nullptr, nullptr, nullptr, nullptr); },
         "stream must be an initialized placeholder"},
        {"type resolve name", [&] { return avc_streamtypes_resolve(&type, nullptr, nullptr, nullptr); },
         "full_name cannot be NULL"},
        {"type resolve config", [&] { return avc_streamtypes_resolve(&type, "Reading", nullptr, nullptr); },
         "AvcConfig must be initialized"},
        {"type name", [&] { return avc_streamtypes_get_name(type, nullptr); },
         "Detailed message not specified"},
        {"type full name", [&] { return avc_streamtypes_get_full_name(nullptr, &text); },
         "Detailed message not specified"},
        {"type version", [&] { return avc_streamtypes_get_version(nullptr, &version); },
         "Detailed message not specified"},
        {"fields", [&] { return avc_streamtypes_fields_get(nullptr, type); },
         "Detailed message not specified"},
        {"field key", [&] { return avc_streamtypes_field_get_key(&text, nullptr); },
         "Detailed message not specified"},
        {"field type", [&] { return avc_streamtypes_field_get_type(nullptr, nullptr); },
         "Detailed message not specified"},
    };
    AvcStream* const resolved = stream;
    AvcStreamType* const resolvedType = type;
    for (auto const& check : checks) {
        // A failing lookup sets a known text before each check, so a silent function can be told
        // from one that clears or rewrites the last error. It also passes &stream, which has to
        // keep its handle.
        avc_streams_resolve(&stream, "absent", config_);
        std::string before = lastError();
        EXPECT_EQ(check.call(), AVC_INVALID_PARAM) << check.name;
        EXPECT_EQ(lastError(), check.text ? check.text : before) << check.name;
    }
    // Handles and outputs must be unchanged after the failures; the two resolved handles are still
    // needed for the destroy calls below.
    EXPECT_EQ(stream, resolved);
    EXPECT_EQ(type, resolvedType);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(streams, nullptr);
    EXPECT_EQ(services, nullptr);
    avc_streams_destroy(stream);
    avc_streamtypes_destroy(type);
}

// No version and the empty version both ask for the newest type, and another text asks for an
// equal version, where missing parts count as zero: "2" finds "2.0.0" and "1.5.0" finds "1.5". The
// newest is found by comparing, since "2.0.0" stands in the middle of the Reading collection.
TEST_F(RepositoryTest, StreamTypeVersionPicks)
{
    struct Case
    {
        char const* name;
        char const* version;
        std::string expected;
    };
    // The collection is looked up before the version is read, so "Missing" with "bad" is not
    // found, while "Reading" with "bad" is an invalid version. A type without a Version stops the
    // search for the newest, yet the exact request for "3" gets past it. In messages "newest"
    // stands for a version not given.
    std::vector<Case> cases{
        {"Reading", nullptr, "Reading 2.0.0"},
        {"Reading", "", "Reading 2.0.0"},
        {"Reading", "2", "Reading 2.0.0"},
        {"Reading", "1.5.0", "Reading 1.5.0"},
        {"Reading", "9.9.9", "-10 StreamType 'Reading (9.9.9)' could not be found"},
        {"Reading", "bad", "-2 bad is not a valid version"},
        {"Empty", nullptr, "-10 StreamType 'Empty (newest)' could not be found"},
        {"Missing", "bad", "-10 StreamType 'Missing (bad)' could not be found"},
        {"Unversioned", nullptr, "-1 `Type` node has no `Version` attribute"},
        {"Unversioned", "3", "Unversioned 3.0.0"},
        {"BadVersion", nullptr, "-2 x.y is not a valid version"},
        {"Lab.Probe", nullptr, "Lab.Probe 0.1.0"},
        {"Probe", nullptr, "-10 StreamType 'Probe (newest)' could not be found"},
        {"Lab.Probe' or @Name='Reading", nullptr,
         "-10 StreamType 'Lab.Probe' or @Name='Reading (newest)' could not be found"},
        {"", nullptr, "-1 Out of range: empty stream type name"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(resolveType(c.name, c.version), c.expected)
            << c.name << " " << (c.version ? c.version : "NULL");
}

// Twins holds 1.2.0 twice and then 1.0. In the search for the newest an equal version does not
// replace the one already held, so the first stays; the exact search ends with the last match.
// "1.2" counts as 1.2.0.
TEST_F(RepositoryTest, EqualVersionsNewestTakesTheFirstAndExactTheLast)
{
    struct Case
    {
        char const* version;
        char const* id;
    };
    for (auto const& c : std::vector<Case>{{nullptr, "first"}, {"1.2", "second"}}) {
        AvcStreamType* type = nullptr;
        ASSERT_EQ(avc_streamtypes_resolve(&type, "Twins", c.version, config_), AVC_SUCCESS);
        // The two types share name and version, so only the Id attribute tells them apart, and it
        // is read from the element behind the handle.
        auto* inTree = dynamic_cast<BaseElement*>(type);
        ASSERT_NE(inTree, nullptr);
        EXPECT_EQ(inTree->attributeValue("Id"), c.id);
        avc_streamtypes_destroy(type);
    }
}

TEST_F(RepositoryTest, FieldsCarryKeysAndTypeCodes)
{
    AvcStreamType* type = nullptr;
    ASSERT_EQ(avc_streamtypes_resolve(&type, "Reading", "2.0", config_), AVC_SUCCESS);
    char* name = nullptr;
    ASSERT_EQ(avc_streamtypes_get_name(type, &name), AVC_SUCCESS);
    EXPECT_EQ(take(name), "Reading");
    AvcStreamTypeField** fields = nullptr;
    ASSERT_EQ(avc_streamtypes_fields_get(&fields, type), AVC_SUCCESS);
    std::vector<std::string> listed;
    for (AvcStreamTypeField** f = fields; *f; ++f) {
        char* key = nullptr;
        // A start value outside the expected codes 1 to 12, so a success that stores nothing would
        // show in the list.
        int code = -100;
        // The key or its error becomes a string before the type is asked for, since a failure
        // there would replace the last error.
        std::string entry = avc_streamtypes_field_get_key(&key, *f) == AVC_SUCCESS ? take(key) : lastError();
        int status = avc_streamtypes_field_get_type(&code, *f);
        listed.push_back(entry + "=" + (status == AVC_SUCCESS ? std::to_string(code) : lastError()));
    }
    // Type names are compared with case, so "int32" is invalid although "Int32" is code 3. Key and
    // type fail separately: the entry without a Key still reports 12 for String.
    EXPECT_EQ(listed,
              (std::vector<std::string>{"i8=1", "i16=2", "i32=3", "i64=4", "u8=5", "u16=6", "u32=7", "u64=8",
                                        "f=9", "d=10", "b=11", "s=12", "bad=`Type` attribute invalid",
                                        "`Entry` node misses `Key` attribute=12"}));
    // As with the services, the handles are copied before the array is released, because true
    // leaves the fields to the caller.
    std::vector<AvcStreamTypeField*> items(fields, fields + listed.size());
    EXPECT_EQ(avc_streamtypes_fields_destroy(fields, true), AVC_SUCCESS);
    for (AvcStreamTypeField* item : items)
        EXPECT_EQ(avc_streamtypes_field_destroy(item), AVC_SUCCESS);
    avc_streamtypes_destroy(type);

    ASSERT_EQ(avc_streamtypes_resolve(&type, "Reading", "1.5", config_), AVC_SUCCESS);
    ASSERT_EQ(avc_streamtypes_fields_get(&fields, type), AVC_SUCCESS);
    // This type has no Entries element at all, which counts as having no fields and is not an
    // error.
    EXPECT_EQ(fields[0], nullptr);
    avc_streamtypes_fields_destroy(fields, false);
    avc_streamtypes_destroy(type);
}

// A type element has no name of its own: the name is the Name of the TypeCollection two levels up,
// through Types. The test changes the tree under a live handle and expects the handle to notice.
TEST_F(RepositoryTest, TypeNameNeedsItsCollection)
{
    load(R"(<GlobalConfig><StreamTypeRepository><Group Name="RootGroup"><TypeCollections>
        <TypeCollection Name="Kept"><Types><Type Version="1"/></Types></TypeCollection>
        </TypeCollections></Group></StreamTypeRepository></GlobalConfig>)");
    AvcStreamType* type = nullptr;
    ASSERT_EQ(avc_streamtypes_resolve(&type, "Kept", nullptr, config_), AVC_SUCCESS);
    auto* element = dynamic_cast<BaseElement*>(type)->element();
    // The first parent is Types and the second is the TypeCollection.
    auto* collection = static_cast<Poco::XML::Element*>(element->parentNode()->parentNode());
    char* name = nullptr;
    collection->removeAttribute("Name");
    // A collection that is there but lacks its Name gives another status than a missing collection
    // does below.
    EXPECT_EQ(avc_streamtypes_get_name(type, &name), AVC_UNKNOWN_ERROR);
    EXPECT_EQ(lastError(), "`TypeCollection` node misses `Name` attribute");
    // The removed node goes to the document's release pool: releasing it here would free it twice.
    collection->removeChild(element->parentNode());
    // Removing Types leaves the type with a parent but no collection above it, so the climb ends
    // early. The handle itself can still be asked and destroyed.
    EXPECT_EQ(avc_streamtypes_get_full_name(type, &name), AVC_CONFIG_MALFORMED);
    EXPECT_EQ(lastError(), "`Type` node is orphaned");
    EXPECT_EQ(name, nullptr);
    avc_streamtypes_destroy(type);
}

// This kind of type is built from texts alone and needs no configuration. Its name is what follows
// the last separator, "Probe" in "Lab/Probe", and the version "1.2" is completed to 1.2.0.
TEST(StreamTypeOffTreeTest, NameIsTheLastPieceOfTheFullName)
{
    AvcStreamTypeOffTree type("Lab/Probe", "1.2", "/");
    EXPECT_EQ(type.name(), "Probe");
    EXPECT_EQ(type.fullName(), "Lab/Probe");
    EXPECT_TRUE(type.version() == AvcVersion(1, 2, 0));
    AvcStreamTypeField** fields = nullptr;
    // With no element behind it the type has no fields, but the caller still gets an array with
    // the closing NULL. There are no items to release, so a plain free is enough.
    EXPECT_EQ(type.getFields(&fields), AVC_SUCCESS);
    EXPECT_EQ(fields[0], nullptr);
    std::free(fields);
    // An empty full name has no last piece; the name is then empty and nothing fails.
    EXPECT_EQ(AvcStreamTypeOffTree("", "", ".").name(), "");
}

} // namespace
