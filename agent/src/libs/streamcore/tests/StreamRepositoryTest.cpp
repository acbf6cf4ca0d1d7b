/*
 * Exercises the tree of groups and streams behind StreamRepository: path lookup, ownership,
 * reading and writing as XML, locking and the agent's identity. The fixture holds a type
 * repository and a stream repository; tests add streams directly or pass XML through fill(), then
 * inspect the tree by path or as the text dump() makes of it. Small stream subclasses report their
 * destruction, which shows when the repository deletes what it was given. The threaded tests hold
 * one thread at a known point, inside a lock or a notification, before another one acts.
 */
#include <arvolt/serialization/SerializationException.h>
#include <arvolt/serialization/XmlArchive.h>
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamExceptions.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>
#include <arvolt/streamcore/SubscriptionRules.h>
#include <arvolt/testsupport/LogCapture.h>
#include <arvolt/testsupport/WaitUntil.h>

#include <Poco/AutoPtr.h>
#include <Poco/Channel.h>
#include <Poco/Delegate.h>
#include <Poco/Logger.h>
#include <Poco/Message.h>
#include <Poco/UUID.h>

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

using arvolt::BaseType;
using arvolt::CallerId;
using arvolt::HistoryStream;
using arvolt::IStream;
using arvolt::core::serialization::NodeRef;
using arvolt::core::serialization::SerializationException;
using arvolt::core::serialization::Serializer;
using arvolt::core::serialization::XmlArchive;
using arvolt::core::streamcore::GroupNotFoundException;
using arvolt::core::streamcore::ItemNotFoundException;
using arvolt::core::streamcore::Sample;
using arvolt::core::streamcore::SampleNotFoundException;
using arvolt::core::streamcore::StreamGroup;
using arvolt::core::streamcore::StreamRepository;
using arvolt::core::streamcore::StreamType;
using arvolt::core::streamcore::StreamTypeCollection;
using arvolt::core::streamcore::StreamTypeRepository;
using arvolt::core::streamcore::SubscriptionArgs;
using arvolt::utils::Version;

namespace {

// Tells a test when a stream it handed over has been deleted.
class WatchedStream : public IStream
{
public:
    // The flag is kept by reference and written in the destructor, so it has to outlive the
    // stream.
    WatchedStream(StreamType* type, bool& deleted) : IStream(type), deleted(deleted) {}
    ~WatchedStream() override { deleted = true; }
    bool& deleted;
};

// Says when its destruction has begun; the base part still waits for the notifications in flight.
class ObservedStream : public IStream
{
public:
    // A derived destructor body runs before the base destructor, so the flag is already up while
    // the base part is still waiting. That lets a subscriber inside a notification see that the
    // removal is under way.
    ObservedStream(StreamType* type, std::atomic<bool>& destroying) : IStream(type), destroying(destroying) {}
    ~ObservedStream() override { destroying = true; }
    std::atomic<bool>& destroying;
};

// A subscriber that waits inside the notification until the stream is being destroyed and then looks
// streams up in the tree the stream hung in.
struct LookingSubscriber
{
    // Set in the notifying thread and read from outside it, hence atomic. It tells the test that
    // the notification has begun and the removal may start.
    std::atomic<bool> entered{false};
    std::atomic<bool>* destroying = nullptr;
    std::function<void()> lookUp;
    std::atomic<bool> sawDestruction{false};

    // Announces itself first, then holds the notification open until the destructor has started,
    // and only then looks streams up. Looking up earlier would miss the moment in which a lock
    // held by the removal could block it.
    void onChange(void const*, SubscriptionArgs&)
    {
        entered = true;
        sawDestruction = arvolt::testsupport::waitUntil([&] { return destroying->load(); });
        lookUp();
    }
};

std::string const warning =
    "Please always use <Stream> as a child node of <Streams>. Anything else than <Stream> "
    "will be ignored since v. 2.4.";

// A canonical text of a group's tree, sorted, so two repositories compare as strings.
std::string dump(StreamGroup const& group)
{
    std::vector<std::string> lines;
    for (StreamGroup const* sub : group.ListGroups()) {
        // The sub-group's whole dump goes into one string, so sorting moves a group together with
        // its content and cannot mix lines of different groups.
        lines.push_back("G " + sub->GetFullName() + "\n" + dump(*sub));
    }
    for (IStream const* stream : group.ListItems()) {
        std::string line =
            "S " + stream->streamType()->GetFullName() + " " + stream->streamType()->GetVersion().toString();
        // The class is part of the text: a history stream shows its capacity and samples, another
        // stream only the word "generic". A stream read back as the wrong class therefore changes
        // the dump.
        if (auto const* history = dynamic_cast<HistoryStream const*>(stream)) {
            line += " max " + std::to_string(history->maxSize());
            for (Sample const& sample : history->getAll()) {
                // The serialized bytes stand for the entries, so this code needs no knowledge of
                // the type's entries to notice a changed value.
                std::vector<unsigned char> bytes;
                sample.Serialize(bytes);
                line += " [" + std::to_string(sample.GetTimeStamp().epochMicroseconds()) + " " +
                        std::string(bytes.begin(), bytes.end()) + "]";
            }
        } else {
            line += " generic";
        }
        lines.push_back(line);
    }
    // Sorted because two repositories with equal content may list their groups and streams in
    // different orders. Samples stay in stream order inside their line, so a changed sample order
    // still shows.
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (auto const& line : lines) {
        text += line + "\n";
    }
    return text;
}

class StreamRepositoryTest : public ::testing::Test
{
protected:
    // Version 2.0.0 of "Plant.Reading" differs from 1.0.0 by the extra entry "c". In both, "a" is
    // entry 0 and "b" is entry 1, the indexes the tests read by.
    StreamRepositoryTest() : types(Poco::Logger::root(), '.'), repo(Poco::Logger::root(), '.')
    {
        StreamTypeCollection* reading = types.Add("Plant.Reading");
        readingV1 = reading->Add(Version(1, 0, 0));
        readingV1->Add("a", BaseType::Int32, 1).Add("b", BaseType::String, 0);
        readingV2 = reading->Add(Version(2, 0, 0));
        readingV2->Add("a", BaseType::Int32, 1).Add("b", BaseType::String, 0).Add("c", BaseType::Double, 1);
        info = types.Add("BaseClientInfo")->Add(Version(1, 0, 0));
        info->Add("ClientId", BaseType::String, 0);
    }

    // Fill gets the document's root element, whatever its name: the tests use both
    // <StreamRepository> and <S>. The archive lives only until this call ends.
    void fill(StreamRepository& target, std::string const& xml)
    {
        std::istringstream in(xml);
        XmlArchive archive(in);
        target.Fill(serializer, archive.GetRoot(), types);
    }

    std::string write(StreamRepository const& source)
    {
        XmlArchive archive("StreamRepository");
        NodeRef root = archive.GetRoot();
        source.Serialize(serializer, root);
        std::ostringstream out;
        archive.Save(out);
        return out.str();
    }

    Serializer<NodeRef> const serializer{};
    // Declared before repo and therefore destroyed after it, since the streams in repo refer to
    // type objects obtained from here.
    StreamTypeRepository types;
    StreamRepository repo;
    StreamType* readingV1 = nullptr;
    StreamType* readingV2 = nullptr;
    StreamType* info = nullptr;
};

// One section with the special cases together: a root group whose name appears in no path, names
// given as element or attribute, a second "plant" to be merged into the first, a "temp" in both, a
// child that is no <Stream>, a plain stream with samples and an unknown class.
char const* const section = R"(<StreamRepository>
  <GroupSeparator>.</GroupSeparator>
  <Group>
    <Name>ignored</Name>
    <Groups>
      <Group>
        <Name>plant</Name>
        <Groups>
          <Group Name="line1"><Streams/></Group>
        </Groups>
        <Streams>
          <Stream Name="temp" Class="HistoryStream" Type="Plant.Reading" TypeVersion="1.0.0" MaxSize="3">
            <Samples>
              <Sample TimeStamp="1000"><Entries><Entry Key="a" Value="1"/><Entry Key="b" Value="one"/></Entries></Sample>
              <Sample TimeStamp="2000"><Entries><Entry Key="a" Value="2"/></Entries></Sample>
            </Samples>
          </Stream>
          <Item Name="newest" Type="Plant.Reading"/>
          <Stream Name="plain" Class="GenericStream" Type="Plant.Reading" TypeVersion="1.0.0">
            <Samples><Sample TimeStamp="5"><Entries><Entry Key="a" Value="9"/></Entries></Sample></Samples>
          </Stream>
          <Stream Name="odd" Class="Bogus" Type="Plant.Reading"/>
        </Streams>
      </Group>
      <Group Name="plant">
        <Streams>
          <Stream Name="temp" Type="Plant.Reading" MaxSize="9">
            <Samples><Sample TimeStamp="3000"><Entries><Entry Key="a" Value="3"/></Entries></Sample></Samples>
          </Stream>
          <Stream Name="pressure" Type="Plant.Reading" TypeVersion="2.0.0"/>
        </Streams>
      </Group>
    </Groups>
    <Streams>
      <Stream Name="BaseClientInfo" Type="BaseClientInfo"/>
    </Streams>
  </Group>
</StreamRepository>
)";

} // namespace

TEST_F(StreamRepositoryTest, PathsFollowTheSeparatorRules)
{
    EXPECT_TRUE(repo.IsEmpty());
    // The groups x and x.y do not exist yet; adding the stream creates them on the way and returns
    // the stream now stored.
    IStream* z = repo.add("x.y.z", new HistoryStream(readingV1, 2));
    ASSERT_NE(z, nullptr);
    EXPECT_FALSE(repo.IsEmpty());
    EXPECT_EQ(repo.GetGroup("x.y").GetFullName(), "x.y");
    EXPECT_EQ(repo.GetGroup("x.y").getPtr("z"), z);
    EXPECT_EQ(&repo.get("x.y.z"), z);
    EXPECT_EQ(&repo.get("x.y.z."), z);       // one trailing separator names the same stream
    EXPECT_EQ(repo.getPtr("x..z"), nullptr); // asks x for a sub-group with the empty name
    EXPECT_TRUE(repo.exists("x.y.z"));
    EXPECT_FALSE(repo.exists("x.y")); // a group is no stream
    EXPECT_EQ(&repo.GetGroup(""), &repo.GetRoot());
    EXPECT_EQ(repo.GetGroupPtr(""), &repo.GetRoot());
    // group() hands out a weak pointer, so callers must lock it before use. For a path without a
    // group it is already expired, where GetGroupPtr gives null and GetGroup throws.
    EXPECT_EQ(repo.group("").lock().get(), &repo.GetRoot());
    EXPECT_EQ(repo.group("x.y").lock().get(), repo.GetGroupPtr("x.y"));
    EXPECT_TRUE(repo.group("x.q").expired());
    EXPECT_EQ(repo.GetGroupPtr("x.q"), nullptr);
    // The empty path means the root group, which is not a stream and cannot be removed.
    EXPECT_FALSE(repo.exists(""));
    EXPECT_FALSE(repo.Remove(""));

    try {
        repo.get("");
        FAIL() << "the empty path names no stream";
    } catch (ItemNotFoundException const& e) {
        EXPECT_STREQ(e.what(), "Item '' does not exist.");
    }
    try {
        // The repository's message carries the full path asked for, even though the search already
        // ends at the absent group x.q.
        repo.get("x.q.z");
        FAIL();
    } catch (ItemNotFoundException const& e) {
        EXPECT_STREQ(e.what(), "Item 'x.q.z' does not exist.");
    }
    try {
        repo.GetGroup("x.q");
        FAIL();
    } catch (GroupNotFoundException const& e) {
        EXPECT_STREQ(e.what(), "Group 'x.q' does not exist.");
    }
    try {
        repo.GetGroup("x").get("nope");
        FAIL();
    } catch (ItemNotFoundException const& e) {
        EXPECT_STREQ(e.what(), "Item 'nope' does not exist."); // a group names the bare name
    }

    // The typed get returns a reference and has to throw std::bad_cast on a stream of another
    // class; the typed getPtr answers the same case with null.
    EXPECT_EQ(&repo.get<HistoryStream>("x.y.z"), z);
    repo.add("x.plain", new IStream(readingV1));
    EXPECT_THROW(repo.get<HistoryStream>("x.plain"), std::bad_cast);
    EXPECT_EQ(repo.getPtr<HistoryStream>("x.plain"), nullptr);
    EXPECT_EQ(repo.GetGroup("x").getPtr<HistoryStream>("plain"), nullptr);
    // Lookup with the empty path finds the root, but AddGroup refuses it with null. For a path
    // already present it returns the existing group.
    EXPECT_EQ(repo.AddGroup(""), nullptr);
    EXPECT_EQ(repo.AddGroup("x.y"), repo.GetGroupPtr("x.y"));
}

namespace {

// Whether the thread of this process with that id sleeps (state S: blocked, here on a lock).
bool threadSleeps(long tid)
{
    // The line has the form "42 (name) S 1 ...". The name may itself contain spaces and brackets,
    // so the last ')' is searched for and the state letter read two places after it. If the thread
    // has ended, the file cannot be read, the text is empty and the answer is false.
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::string::size_type const end = text.rfind(')');
    return end != std::string::npos && end + 2 < text.size() && text[end + 2] == 'S';
}

} // namespace

TEST_F(StreamRepositoryTest, RunAtomicallyKeepsOtherThreadsOutAndLetsItsOwnCallsIn)
{
    repo.add("plant.temp", new HistoryStream(readingV1, 1));
    // Zero means that the thread has not yet stored its id, so the wait below does not look at a
    // thread before it is known.
    std::atomic<long> adderTid{0};
    // Declared outside so that it can be joined after runAtomically has returned. Joining inside
    // would hang, as the adder waits for the mutex this thread holds.
    std::thread adder;
    repo.runAtomically([&] {
        adder = std::thread([&] {
            // The kernel's thread id is needed, because the directories under /proc/self/task are
            // named by it. std::thread::id does not offer that number.
            adderTid = static_cast<long>(::syscall(SYS_gettid));
            repo.add("plant.later", new HistoryStream(readingV1, 1));
        });
        // The adder blocks on the repository's mutex while this function holds it.
        ASSERT_TRUE(arvolt::testsupport::waitUntil([&] { return adderTid != 0 && threadSleeps(adderTid); }));
        // The repository's own operations take the mutex again on this thread.
        EXPECT_FALSE(repo.exists("plant.later"));
        EXPECT_NE(repo.getPtr("plant.temp"), nullptr);
        // Adding from inside works only because the mutex can be taken again by the thread that
        // owns it; with a plain mutex this thread would block itself.
        EXPECT_NE(repo.add("plant.inside", new HistoryStream(readingV1, 1)), nullptr);
    });
    // Reached even if the ASSERT above fails, because that only returns from the function passed
    // to runAtomically. Destroying a thread that is still joinable would end the process.
    adder.join();
    EXPECT_TRUE(repo.exists("plant.later"));
    EXPECT_TRUE(repo.exists("plant.inside"));
}

TEST_F(StreamRepositoryTest, RunAtomicallyPassesExceptionsOnAndReleasesTheMutex)
{
    EXPECT_THROW(repo.runAtomically([] { throw std::runtime_error("inside"); }), std::runtime_error);
    // A second thread has to try this: the owner may take the mutex repeatedly, so an add on this
    // thread would succeed even if the mutex had stayed locked. If it were not released, the join
    // would hang.
    std::thread other([&] { repo.add("after.s", new HistoryStream(readingV1, 1)); });
    other.join();
    EXPECT_TRUE(repo.exists("after.s"));
}

// A stream passed to add belongs to the repository from then on, whether it is stored or not. The
// caller must go on with the returned pointer, as the one passed in may already be deleted.
TEST_F(StreamRepositoryTest, TakenNamesAndEmptyPathsDeleteTheOfferedStream)
{
    bool firstDeleted = false;
    bool secondDeleted = false;
    bool lostDeleted = false;
    IStream* first = repo.add("a.s", new WatchedStream(readingV1, firstDeleted));
    EXPECT_EQ(repo.add("a.s", new WatchedStream(readingV1, secondDeleted)), first);
    EXPECT_TRUE(secondDeleted);
    // The empty path has no name to store under, so the result is null and the offered stream is
    // deleted as well.
    EXPECT_EQ(repo.add("", new WatchedStream(readingV1, lostDeleted)), nullptr);
    EXPECT_TRUE(lostDeleted);
    bool groupSecond = false;
    // Adding through the group follows the same rule as adding through the repository: the present
    // stream is returned and the new one deleted.
    EXPECT_EQ(repo.GetGroup("a").add("s", new WatchedStream(readingV1, groupSecond)), first);
    EXPECT_TRUE(groupSecond);
    EXPECT_FALSE(firstDeleted);
    repo.Clear();
    EXPECT_TRUE(firstDeleted);
    EXPECT_TRUE(repo.IsEmpty());
    // Clear empties the tree but leaves a root, so the empty path still finds a group afterwards.
    EXPECT_EQ(repo.GetGroupPtr(""), &repo.GetRoot());
}

TEST_F(StreamRepositoryTest, RemoveTakesTheStreamBeforeTheGroupOfTheSameName)
{
    bool streamDeleted = false;
    bool innerDeleted = false;
    repo.add("a.b", new WatchedStream(readingV1, streamDeleted));
    // "a.b" now names a stream and a group at once, as streams and sub-groups are looked up
    // separately.
    repo.add("a.b.c", new WatchedStream(readingV1, innerDeleted));
    EXPECT_TRUE(repo.Remove("a.b"));
    EXPECT_TRUE(streamDeleted);
    EXPECT_FALSE(innerDeleted);
    EXPECT_TRUE(repo.exists("a.b.c"));
    // With the stream gone, the same path now means the group, which is deleted with the stream
    // inside it. A third call finds neither and returns false.
    EXPECT_TRUE(repo.Remove("a.b"));
    EXPECT_TRUE(innerDeleted);
    EXPECT_FALSE(repo.Remove("a.b"));
    EXPECT_NE(repo.GetGroupPtr("a"), nullptr); // emptied groups stay
}

TEST_F(StreamRepositoryTest, SectionReadsWritesAndReadsBackEqual)
{
    arvolt::testsupport::CapturingChannel::Ptr channel(new arvolt::testsupport::CapturingChannel);
    // Poco keeps loggers by name for the whole process, so a channel set here would also collect
    // messages of later tests. It is taken off again at the end.
    Poco::Logger::get("Arvolt_test").setChannel(channel);
    fill(repo, section);
    auto const texts = channel->texts();
    // One warning is expected because one child, the <Item> named "newest", is not a <Stream>.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), warning), 1);

    // The first "temp" wins: its capacity and samples stay, the merged group's "temp" is dropped.
    auto& temp = repo.get<HistoryStream>("plant.temp");
    EXPECT_EQ(temp.maxSize(), 3u);
    ASSERT_EQ(temp.size(), 2u);
    EXPECT_EQ(temp.getAll()[0].GetInt32(0, 0), 1);
    EXPECT_EQ(temp.getAll()[0].GetString(1), "one");
    EXPECT_EQ(temp.getLatest().GetTimeStamp().epochMicroseconds(), 2000);
    EXPECT_EQ(temp.streamType(), readingV1);
    // A child that is not <Stream> is read all the same; no version means the newest.
    EXPECT_EQ(repo.get<HistoryStream>("plant.newest").streamType(), readingV2);
    // Neither Class nor MaxSize is given for this one: it becomes a history stream with room for
    // one sample.
    EXPECT_EQ(repo.get<HistoryStream>("plant.newest").maxSize(), 1u);
    // The class "GenericStream" gives a plain stream, which has no history even though the section
    // lists a sample for it.
    EXPECT_EQ(repo.getPtr<HistoryStream>("plant.plain"), nullptr);
    EXPECT_EQ(repo.get("plant.plain").streamType(), readingV1);
    // An unknown class makes Fill leave out this stream and go on, while the group's own add
    // throws for such a node.
    EXPECT_FALSE(repo.exists("plant.odd"));
    EXPECT_EQ(repo.get("plant.pressure").streamType(), readingV2); // from the merged group
    // A group without streams is created too, so empty groups are part of what is read and
    // compared.
    EXPECT_NE(repo.GetGroupPtr("plant.line1"), nullptr);
    EXPECT_EQ(repo.groupSeparator(), '.');

    std::string const written = write(repo);
    EXPECT_EQ(written.find("GroupSeparator="), std::string::npos); // groups with '.' write none
    // A fresh repository with the same separator reads the written text. Comparing the two dumps
    // covers groups, types, versions, capacities and samples in one step.
    StreamRepository again(Poco::Logger::root(), '.');
    fill(again, written);
    EXPECT_EQ(dump(again.GetRoot()), dump(repo.GetRoot()));
    // Equal dumps alone would also come out if samples were missing from both. Finding the time
    // stamp 1000 shows that samples are part of the comparison.
    EXPECT_NE(dump(repo.GetRoot()).find("[1000 "), std::string::npos);
    Poco::Logger::get("Arvolt_test").setChannel(nullptr);
}

TEST_F(StreamRepositoryTest, SectionSeparatorMustBeOneCharacter)
{
    struct Case
    {
        char const* element;
        char const* message;
    };
    // Two characters and none are both refused, and the message repeats the given text between
    // "as:" and "default"; for the empty one two spaces remain there.
    for (Case c : {Case{"<GroupSeparator>ab</GroupSeparator>",
                        "Invalid GroupSeparator given as: ab default would be: ."},
                   Case{"<GroupSeparator></GroupSeparator>",
                        "Invalid GroupSeparator given as:  default would be: ."}}) {
        StreamRepository target(Poco::Logger::root(), '.');
        try {
            // The stream in this section is valid by itself, so only the separator can stop it
            // from being stored.
            fill(target, std::string("<S>") + c.element +
                             "<Group><Streams><Stream Name=\"s\" Type=\"Plant.Reading\"/>"
                             "</Streams></Group></S>");
            FAIL() << c.element;
        } catch (std::runtime_error const& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_TRUE(target.IsEmpty()); // nothing else was read
    }
    // Built with '/', yet after a section without GroupSeparator it splits paths at '.': Fill sets
    // the default and does not keep the constructor's choice.
    StreamRepository noSeparator(Poco::Logger::root(), '/');
    fill(noSeparator, "<S><Group><Streams><Stream Name=\"s\" Type=\"Plant.Reading\"/></Streams></Group></S>");
    EXPECT_EQ(noSeparator.groupSeparator(), '.');
}

// Two separators are in play after such a Fill: the repository splits paths at the section's '/',
// while the root group still holds the '.' it was constructed with.
TEST_F(StreamRepositoryTest, RootKeepsTheConstructorsSeparatorWhenTheSectionNamesAnother)
{
    fill(repo, "<S><GroupSeparator>/</GroupSeparator><Group><Groups><Group Name=\"a\"><Groups>"
               "<Group Name=\"b\"/></Groups></Group></Groups></Group></S>");
    EXPECT_EQ(repo.groupSeparator(), '/');
    EXPECT_NE(repo.GetGroupPtr("a/b"), nullptr);
    // With '/' in force, "a.b" is one name without a separator, and the root has no group called
    // that.
    EXPECT_EQ(repo.GetGroupPtr("a.b"), nullptr);
    repo.add("n/m/s", new IStream(readingV1));
    // Groups made below the root take the root's own '.' for their full names.
    EXPECT_EQ(repo.GetGroup("n/m").GetFullName(), "n.m");
    EXPECT_TRUE(repo.exists("n/m/s"));
}

TEST_F(StreamRepositoryTest, FailedFillKeepsWhatWasStoredBefore)
{
    char const* broken = R"(<S><Group><Streams>
        <Stream Name="kept" Type="Plant.Reading"/>
        <Stream Type="Plant.Reading"/>
        <Stream Name="never" Type="Plant.Reading"/>
      </Streams></Group></S>)";
    // Streams are stored one by one as they are read. "kept" is in before the nameless node
    // throws, and "never" comes after it, so neither a rollback nor a continuation takes place.
    EXPECT_THROW(fill(repo, broken), SerializationException);
    EXPECT_TRUE(repo.exists("kept"));
    EXPECT_FALSE(repo.exists("never"));
    EXPECT_THROW(fill(repo, "<S><Group><Streams><Stream Name=\"t\" Type=\"No.Such\"/></Streams></Group></S>"),
                 ItemNotFoundException);
    EXPECT_THROW(
        fill(repo,
             "<S><Group><Streams><Stream Name=\"t\" Type=\"Plant.Reading\" TypeVersion=\"7.0.0\"/></Streams>"
             "</Group></S>"),
        arvolt::utils::VersionedObjectNotFoundException);
    // The type has no entry "zz", so building the stream fails and arrives as
    // StreamCreateException. An unknown type or version above comes through with its own
    // exception.
    EXPECT_THROW(fill(repo, "<S><Group><Streams><Stream Name=\"t\" Type=\"Plant.Reading\"><Samples><Sample>"
                            "<Entries><Entry Key=\"zz\" Value=\"1\"/></Entries></Sample></Samples></Stream>"
                            "</Streams></Group></S>"),
                 arvolt::core::streamcore::StreamCreateException);
    // In the three failing sections the stream could not be completed, so nothing was stored under
    // its name.
    EXPECT_FALSE(repo.exists("t"));
}

TEST_F(StreamRepositoryTest, AddSamplesToExistingStreamsCreatesNothing)
{
    fill(repo, section);
    std::istringstream in(R"(<S><Group><Groups><Group Name="plant"><Streams>
        <Stream Name="temp"><Samples><Sample TimeStamp="4000"><Entries><Entry Key="a" Value="4"/></Entries></Sample>
        </Samples></Stream>
        <Stream Name="missing"><Samples><Sample TimeStamp="1"/></Samples></Stream>
      </Streams></Group><Group Name="nowhere"><Streams><Stream Name="x"/></Streams></Group></Groups></Group></S>)");
    XmlArchive archive(in);
    // Called on the root group itself, so it gets the <Group> node below the document's root and
    // not the root, which Fill takes.
    repo.GetRoot().AddSamplesToExistingStreams(serializer, archive.GetRoot()["Group"], types);
    auto& temp = repo.get<HistoryStream>("plant.temp");
    // Two samples from the section plus the new one fill the capacity of three exactly, so none
    // drops out. A further sample would push out the one with time stamp 1000.
    EXPECT_EQ(temp.size(), 3u);
    EXPECT_EQ(temp.getLatest().GetInt32(0, 0), 4);
    // Unknown streams and unknown groups are passed over without an exception, and neither is
    // created.
    EXPECT_FALSE(repo.exists("plant.missing"));
    EXPECT_EQ(repo.GetGroupPtr("nowhere"), nullptr);
}

TEST_F(StreamRepositoryTest, TypeInUseComparesTypeObjects)
{
    StreamTypeCollection* unused = types.Add("Plant.Unused");
    EXPECT_FALSE(repo.IsStreamTypeInUse(unused)); // no versions
    unused->Add(Version(1, 0, 0));
    EXPECT_FALSE(repo.IsStreamTypeInUse(unused));

    // The stream sits two groups down, so finding its type needs a search through the whole tree,
    // not only the root.
    repo.add("deep.down.s", new IStream(readingV2));
    EXPECT_TRUE(repo.IsStreamTypeInUse(readingV2));
    EXPECT_FALSE(repo.IsStreamTypeInUse(readingV1)); // another version of the same collection
    // A collection counts as used once one of its versions is: here a stream uses 2.0.0 and none
    // uses 1.0.0.
    EXPECT_TRUE(repo.IsStreamTypeInUse(&types.Get("Plant.Reading")));
    StreamType copy(*readingV2); // equal, but not the object a stream uses
    EXPECT_FALSE(repo.IsStreamTypeInUse(&copy));
}

TEST_F(StreamRepositoryTest, IdentityComesFromTheLatestBaseClientInfo)
{
    // This repository separates with '/', while the fixture's uses '.', which shows that the
    // instance path is put together with the repository's own separator.
    StreamRepository slashed(Poco::Logger::root(), '/');
    // The repository owns the stream after add. The pointer stays usable for pushing samples as
    // long as the stream is not removed.
    auto* base = new HistoryStream(info, 1);
    slashed.add("BaseClientInfo", base);
    // The stream exists but holds no sample, which is a different failure from having no such
    // stream at all.
    EXPECT_THROW(arvolt::getUUID(slashed), SampleNotFoundException);

    Poco::UUID const id("2f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9");
    Sample sample(info);
    sample.Set(0, id.toString());
    base->pushNew(sample, CallerId());
    EXPECT_EQ(arvolt::getUUID(slashed), id);

    // An instance stream lies in a group named after the identity: the id, then '/', then
    // "BundleDeployment". getInstanceStream puts that path together from the name alone.
    IStream* deployment = slashed.add(id.toString() + "/BundleDeployment", new IStream(readingV1));
    EXPECT_EQ(&arvolt::getInstanceStream(slashed, "BundleDeployment"), deployment);
    try {
        arvolt::getInstanceStream(slashed, "Nope");
        FAIL();
    } catch (ItemNotFoundException const& e) {
        EXPECT_EQ(std::string(e.what()), "Item '" + id.toString() + "/Nope' does not exist.");
    }

    // The identity is read from the newest sample on each call, not remembered: after this push
    // the id found before no longer counts and parsing the text fails.
    sample.Set(0, std::string("not a uuid"));
    base->pushNew(sample, CallerId());
    EXPECT_THROW(arvolt::getUUID(slashed), Poco::SyntaxException);
    EXPECT_THROW(arvolt::getUUID(repo), ItemNotFoundException);
    // A stream of the right name and type is not enough. The latest sample is taken from a history
    // stream, so a plain one ends in std::bad_cast.
    repo.add("BaseClientInfo", new IStream(info));
    EXPECT_THROW(arvolt::getUUID(repo), std::bad_cast);
}

TEST_F(StreamRepositoryTest, GroupAddsTheStreamOfAStreamNode)
{
    StreamGroup& plant = *repo.AddGroup("plant");
    // Returned as a shared pointer so that the archive stays alive while the test uses its root
    // node, for "temp" even twice.
    auto node = [](std::string const& xml) {
        auto in = std::make_shared<std::istringstream>(xml);
        return std::make_shared<XmlArchive>(*in);
    };
    auto history = node(R"(<Stream Name="temp" Type="Plant.Reading" TypeVersion="1.0.0" MaxSize="2"/>)");
    IStream* temp = plant.add(serializer, history->GetRoot(), types);
    ASSERT_NE(dynamic_cast<HistoryStream*>(temp), nullptr);
    // The name is taken from the node and is relative to the group, so the repository finds the
    // stream as "plant.temp".
    EXPECT_EQ(repo.getPtr("plant.temp"), temp);
    auto generic = node(R"(<Stream Name="raw" Class="GenericStream" Type="Plant.Reading"/>)");
    IStream* raw = plant.add(serializer, generic->GetRoot(), types);
    EXPECT_EQ(dynamic_cast<HistoryStream*>(raw), nullptr);
    // Without a version a plain stream gets the newest type too, as a history stream does.
    EXPECT_EQ(raw->streamType(), readingV2);
    // A taken name keeps the present stream.
    EXPECT_EQ(plant.add(serializer, history->GetRoot(), types), temp);
    auto unknown = node(R"(<Stream Name="odd" Class="OddStream" Type="Plant.Reading"/>)");
    // Here the unknown class reaches the caller as an exception. A caller that reads several nodes
    // has to catch it if the others are to be kept.
    EXPECT_THROW(plant.add(serializer, unknown->GetRoot(), types), std::invalid_argument);
    auto nameless = node(R"(<Stream Type="Plant.Reading"/>)");
    EXPECT_THROW(plant.add(serializer, nameless->GetRoot(), types),
                 arvolt::core::serialization::SerializationException);
    EXPECT_EQ(plant.getPtr("odd"), nullptr);
}

TEST_F(StreamRepositoryTest, AgentOwnPathsAreTheClientInfoAndTheIdentityGroup)
{
    // Without a BaseClientInfo stream there is no identity to compare with. That is no error here,
    // although getUUID throws in the same state; the fixed name and paths with an empty element
    // are still recognised.
    EXPECT_FALSE(arvolt::isAgentOwnPath(repo, "x")); // no identity yet
    EXPECT_TRUE(arvolt::isAgentOwnPath(repo, "BaseClientInfo"));
    EXPECT_TRUE(arvolt::isAgentOwnPath(repo, "BaseClientInfo."));
    EXPECT_TRUE(arvolt::isAgentOwnPath(repo, "x..y"));
    // The cast holds because the name is still free, so add returns the very stream passed in and
    // not an older one of another class.
    auto* base = static_cast<HistoryStream*>(repo.add("BaseClientInfo", new HistoryStream(info, 1)));
    std::string const id = "2f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9";
    Sample sample(info);
    sample.Set(0, id);
    base->pushNew(sample, CallerId());
    struct Case
    {
        std::string path;
        bool own;
    };
    // Whole path elements are compared, starting with the first: the id followed by
    // ".GlobalConfig" is the agent's own, the id with an "x" attached is another name, and
    // "plant." before the id puts it in second place, where it does not count. One trailing
    // separator is dropped first, so "plant." is judged as "plant", but a second one leaves an
    // empty element.
    for (Case const& c : std::vector<Case>{{id, true},
                                           {id + ".GlobalConfig", true},
                                           {id + ".a.b", true},
                                           {id + "x", false},
                                           {id + "x.GlobalConfig", false},
                                           {"BaseClientInfoX", false},
                                           {"plant." + id, false},
                                           {"", false},
                                           // decided on the elements the repository finds
                                           {"BaseClientInfo.", true},
                                           {id + ".", true},
                                           {id + ".GlobalConfig.", true},
                                           {"plant.", false},
                                           // an empty element names nothing a writer may make
                                           {"BaseClientInfo..", true},
                                           {".BaseClientInfo", true},
                                           {id + "..x", true},
                                           {"." + id, true},
                                           {"plant..x", true},
                                           {".", true},
                                           // no percent-decoding: another name
                                           {"BaseClientInfo%2E", false}}) {
        EXPECT_EQ(arvolt::isAgentOwnPath(repo, c.path), c.own) << c.path;
    }
}

TEST_F(StreamRepositoryTest, StreamCreatedReachesSubscribersOnlyWhenSomeoneFiresIt)
{
    // The listener is local to the test while the repository belongs to the fixture and lives
    // longer, so the delegate pointing at it must be removed before the test ends.
    struct Listener
    {
        std::vector<std::string> paths;
        void onCreated(std::string const& path) { paths.push_back(path); }
    } listener;
    repo.streamCreated += Poco::delegate(&listener, &Listener::onCreated);

    repo.add("made.by.fill", new HistoryStream(readingV1, 1));
    fill(repo, section);
    // Neither add nor Fill fires the event. Code that creates a stream and wants subscribers to
    // know has to call notify itself after adding.
    EXPECT_TRUE(listener.paths.empty());

    std::string const path = "topic.made";
    repo.add(path, new HistoryStream(readingV1, 1));
    repo.streamCreated.notify(this, path);
    EXPECT_EQ(listener.paths, std::vector<std::string>{path});

    repo.streamCreated -= Poco::delegate(&listener, &Listener::onCreated);
    // Fired once more after the delegate was taken off: the count staying at one shows that the
    // removal worked.
    repo.streamCreated.notify(this, path);
    EXPECT_EQ(listener.paths.size(), 1u);
}

// A subscriber inside a notification looks streams up (group and repository mutexes) while another
// thread removes the notified stream, whose destructor waits for that notification: the removal must
// not hold a mutex of the tree while the stream is destroyed.
TEST_F(StreamRepositoryTest, RemovingAStreamWhileItsSubscriberLooksUpStreamsEnds)
{
    struct Removal
    {
        char const* name;
        std::function<void(StreamRepository&)> remove;
    };
    // Two ways through the group and two through the repository, since each level has its own
    // mutex that a removal could hold for too long.
    std::vector<Removal> const removals = {
        {"group RemoveAll", [](StreamRepository& r) { r.GetGroup("plant").RemoveAll(); }},
        {"group RemoveChild", [](StreamRepository& r) { r.GetGroup("plant").RemoveChild("temp"); }},
        {"repository Remove", [](StreamRepository& r) { r.Remove("plant.temp"); }},
        {"repository Clear", [](StreamRepository& r) { r.Clear(); }},
    };
    for (auto const& removal : removals) {
        SCOPED_TRACE(removal.name);
        // Made anew for each pass, and declared before the stream that refers to it, as the
        // destructor still writes to it.
        std::atomic<bool> destroying{false};
        IStream* stream = repo.add("plant.temp", new ObservedStream(readingV1, destroying));
        repo.add("plant.other", new HistoryStream(readingV1, 1));
        LookingSubscriber subscriber;
        subscriber.destroying = &destroying;
        // Runs inside the notification, in the pushing thread. The first lookup goes through the
        // repository, the second directly through the group.
        subscriber.lookUp = [&] {
            repo.getPtr("plant.other");
            // When the whole repository is being cleared, the group may already be out of the tree
            // by now, so a null result is normal here.
            if (StreamGroup* plant = repo.GetGroupPtr("plant"))
                plant->getPtr("other");
        };
        // The delegate holds the address of a subscriber that lives for one pass. This fits
        // because the stream is removed within the same pass.
        stream->subscribe(arvolt::core::streamcore::StreamSubscription(
            arvolt::core::streamcore::Always(), Poco::delegate(&subscriber, &LookingSubscriber::onChange)));

        // One function pushes a sample and so enters the notification, the other removes the
        // stream. The condition between them turns true once the subscriber is inside, the state
        // in which the removal has to overlap with it.
        arvolt::testsupport::runBothOrAbort([&] { stream->pushNew(Sample(readingV1), CallerId()); },
                                            [&] { return subscriber.entered.load(); },
                                            [&] { removal.remove(repo); }, removal.name);
        // Makes sure the two really overlapped: if the wait had ended without the destructor
        // having begun, the lookups would have proved nothing.
        EXPECT_TRUE(subscriber.sawDestruction);
        EXPECT_FALSE(repo.exists("plant.temp"));
        // Some of the removals leave "plant.other" behind. Clearing gives the next pass an empty
        // tree, so that its streams are stored and not deleted as duplicates.
        repo.Clear();
    }
}
