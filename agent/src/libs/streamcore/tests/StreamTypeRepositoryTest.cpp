/*
 * Tests a repository that keeps type collections in a tree of named groups, reached by paths such
 * as A.B.T. A path is split at the repository's separator, missing groups are made on the way when
 * adding, and the operations end in the group or collection at the last step. The fixture creates
 * a repository with its built-in types for each test and moves whole trees in and out as XML.
 * Further tests cover failed lookups, removal, use from several threads at once and holding the
 * repository across several operations.
 */
#include <arvolt/serialization/XmlArchive.h>
#include <arvolt/streamcore/StreamTypeRepository.h>

#include <Poco/Logger.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using arvolt::BaseType;
using arvolt::core::serialization::NodeRef;
using arvolt::core::serialization::SerializationException;
using arvolt::core::serialization::Serializer;
using arvolt::core::serialization::XmlArchive;
using arvolt::core::streamcore::GroupNotFoundException;
using arvolt::core::streamcore::ItemNotFoundException;
using arvolt::core::streamcore::StreamType;
using arvolt::core::streamcore::StreamTypeCollection;
using arvolt::core::streamcore::StreamTypeCollectionGroup;
using arvolt::core::streamcore::StreamTypeRepository;
using arvolt::utils::Version;

namespace {

// A canonical text of a group's tree, sorted by name, so two repositories compare as strings.
std::string dump(StreamTypeCollectionGroup const& group)
{
    std::vector<std::string> lines;
    for (StreamTypeCollection const* collection : group.ListItems()) {
        std::string line = "C " + collection->GetFullName() + ":";
        // Types are listed in stored order and not sorted, so a difference in version order shows
        // up in the comparison.
        for (StreamType const* type : collection->objects) {
            line += " [" + type->GetVersion().toString();
            for (std::uint16_t i = 0; i < type->GetNumEntries(); ++i) {
                auto const& entry = type->getEntry(i);
                line += " " + entry.name + "/" + arvolt::core::streamcore::ToString(entry.type) + "/" +
                        std::to_string(entry.initialSize);
            }
            line += "]";
        }
        lines.push_back(line);
    }
    for (StreamTypeCollectionGroup const* sub : group.ListGroups()) {
        // A sub-group's whole text becomes a single element, so sorting moves it as a block and
        // its lines stay below its heading.
        lines.push_back("G " + sub->GetFullName() + "\n" + dump(*sub));
    }
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (auto const& line : lines) {
        text += line + "\n";
    }
    return text;
}

// Input full of conflicts: two elements for the group BrokerLink, a second ProxyParams with
// version 9.0.0, a Raw that clashes with the built-in one, types listed newest first, a named
// root, and separators that differ from the repository's.
char const* const section = R"(<StreamTypeRepository>
  <GroupSeparator>/</GroupSeparator>
  <Group>
    <Name>ignored</Name>
    <Groups>
      <Group>
        <Name>BrokerLink</Name>
        <Groups>
          <Group Name="Inner" GroupSeparator=":">
            <TypeCollections>
              <TypeCollection Name="Deep"><Types><Type Version="1.0.0"/></Types></TypeCollection>
            </TypeCollections>
          </Group>
        </Groups>
        <TypeCollections>
          <TypeCollection>
            <Name>ProxyParams</Name>
            <Types>
              <Type><Version>2.0.0</Version><Entries><Entry Key="b" Type="Double" InitialSize="2"/></Entries></Type>
              <Type><Version>1.0.0</Version><Entries><Entry Key="a" Type="Int32"/></Entries></Type>
            </Types>
          </TypeCollection>
        </TypeCollections>
      </Group>
      <Other Name="BrokerLink">
        <TypeCollections>
          <TypeCollection Name="Status"><Types><Type Version="1.1.0"/></Types></TypeCollection>
          <TypeCollection Name="ProxyParams"><Types><Type Version="9.0.0"/></Types></TypeCollection>
        </TypeCollections>
      </Other>
    </Groups>
    <TypeCollections>
      <TypeCollection Name="Raw"><Types><Type Version="5.0.0"/></Types></TypeCollection>
      <TypeCollection Name="Top"><Types><Type Version="1.0.0"><Entries><Entry Key="s" Type="string"/></Entries></Type></Types></TypeCollection>
    </TypeCollections>
  </Group>
</StreamTypeRepository>
)";

class StreamTypeRepositoryTest : public ::testing::Test
{
protected:
    // Adds to what the target already holds, built-in types included. The archive ends with this
    // call, so the repository has to keep its own data.
    void fill(StreamTypeRepository& target, std::string const& text)
    {
        std::istringstream in(text);
        XmlArchive archive(in);
        target.Fill(serializer, archive.GetRoot());
    }

    // The root node refers into the archive, so what Serialize puts there is part of the text that
    // Save writes.
    std::string write(StreamTypeRepository const& source)
    {
        XmlArchive archive("StreamTypeRepository");
        NodeRef root = archive.GetRoot();
        source.Serialize(serializer, root);
        std::ostringstream out;
        archive.Save(out);
        return out.str();
    }

    Serializer<NodeRef> const serializer{};
    // Built anew for each test, so one test's changes cannot reach another.
    StreamTypeRepository repo{Poco::Logger::root(), '.'};
};

} // namespace

TEST_F(StreamTypeRepositoryTest, StartsWithTheBuiltInTypes)
{
    EXPECT_FALSE(repo.IsEmpty());
    StreamTypeCollection& any = repo.Get("Any");
    ASSERT_EQ(any.versions.size(), 1u);
    EXPECT_EQ(any.versions[0], Version(1, 0, 0));
    EXPECT_EQ(any.Get(Version::Latest())->GetNumEntries(), 0);
    StreamType const* raw = repo["Raw"].Get(Version(1, 0, 0));
    // An assertion, since the next lines read entry 0.
    ASSERT_EQ(raw->GetNumEntries(), 1);
    EXPECT_EQ(raw->getEntry(0).name, "data");
    EXPECT_EQ(raw->GetType(0), BaseType::String);
    EXPECT_EQ(raw->GetFullName(), "Raw");
    repo.Clear();
    EXPECT_TRUE(repo.IsEmpty());
    // The pointer form reports a missing item with null, where Get throws.
    EXPECT_EQ(repo.GetPtr("Raw"), nullptr);
}

TEST_F(StreamTypeRepositoryTest, SectionReadWrittenAndReadAgainEqual)
{
    fill(repo, section);
    // The separator given to the constructor stays in force for paths; the one in the section does
    // not replace it. The root's name from the section is dropped too.
    EXPECT_EQ(repo.groupSeparator(), '.');
    EXPECT_EQ(repo.GetRoot().GetName(), "");
    // Same-named groups merge; the first collection of a name stays; built-ins are not replaced.
    StreamTypeCollection& proxy = repo.Get("BrokerLink.ProxyParams");
    // Two versions show that the first ProxyParams stayed unchanged: 9.0.0 from the second was
    // neither merged in nor put in its place.
    ASSERT_EQ(proxy.versions.size(), 2u);
    EXPECT_EQ(proxy.versions[0], Version(1, 0, 0));
    EXPECT_EQ(proxy.Get(Version(2, 0, 0))->getEntry(0).initialSize, 2u);
    EXPECT_NE(repo.GetPtr("BrokerLink.Status"), nullptr);
    EXPECT_EQ(repo["Raw"].versions.size(), 1u);
    EXPECT_EQ(repo["Raw"].versions[0], Version(1, 0, 0));
    // Lookup paths use the repository's separator, while a full name uses the one each item
    // carries. BrokerLink.Inner therefore finds a group that calls itself BrokerLink:Inner, and a
    // full name cannot be relied on as a path.
    EXPECT_EQ(repo.GetGroup("BrokerLink.Inner").GetFullName(), "BrokerLink:Inner");
    EXPECT_EQ(repo.Get("BrokerLink.Inner.Deep").GetFullName(), "BrokerLink:Inner.Deep");
    EXPECT_EQ(proxy.GetFullName(), "BrokerLink.ProxyParams");

    std::string const written = write(repo);
    StreamTypeRepository again(Poco::Logger::root(), '.');
    // Drops the built-in types, so those in the comparison must come from the written text.
    // Otherwise a writer that left them out would go unnoticed.
    again.Clear();
    fill(again, written);
    EXPECT_EQ(dump(again.GetRoot()), dump(repo.GetRoot()));
    // The dump compares full names as well; this spells out that the group's own separator was
    // written and read back.
    EXPECT_EQ(again.Get("BrokerLink.Inner.Deep").GetFullName(), "BrokerLink:Inner.Deep");
}

TEST_F(StreamTypeRepositoryTest, FillStopsAtABadElementKeepingWhatCameBefore)
{
    // The second inner group has no name, so reading stops there. There is no rollback: the group
    // read before it remains in the repository.
    EXPECT_THROW(fill(repo, "<S><Group><Groups><Group><Name>ok</Name></Group><Group/></Groups></Group></S>"),
                 SerializationException);
    EXPECT_NE(repo.GetGroupPtr("ok"), nullptr);
}

TEST_F(StreamTypeRepositoryTest, AddByPathMakesGroupsAndNamesThePath)
{
    // Creates A, then B inside it, then the empty collection T. Only the last part of the path
    // becomes the collection's name.
    StreamTypeCollection* first = repo.Add("A.B.T");
    // Adding a path that exists returns the stored collection instead of failing or replacing it.
    StreamTypeCollection* second = repo.Add("A.B.T");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_NE(repo.GetGroupPtr("A"), nullptr);
    EXPECT_NE(repo.GetGroupPtr("A.B"), nullptr);
    EXPECT_EQ(first->GetName(), "T");
    EXPECT_EQ(first->GetFullName(), "A.B.T");
    first->Add(Version(1, 0, 0))->Add("x", BaseType::Int8, 1);
    EXPECT_EQ(repo.Get("A.B.T").Get(Version::Latest())->GetFullName(), "A.B.T");
    // An empty path names nothing to create, so both calls return null rather than throw.
    EXPECT_EQ(repo.Add(""), nullptr);
    EXPECT_EQ(repo.AddGroup(""), nullptr);
    EXPECT_EQ(repo.AddGroup("A.B"), repo.GetGroupPtr("A.B"));
}

TEST_F(StreamTypeRepositoryTest, AddFromAnElementWhoseNameIsAPath)
{
    std::istringstream in(
        R"(<TypeCollection Name="A.T"><Types><Type Version="1.0.0"/></Types></TypeCollection>)");
    XmlArchive archive(in);
    // The name is treated as a path: group A is created and the collection is filed there under T.
    // It still keeps A.T as its own name, and the full name does not repeat the group as A.A.T.
    StreamTypeCollection* stored = repo.Add(serializer, archive.GetRoot());
    EXPECT_EQ(&repo.Get("A.T"), stored);
    EXPECT_EQ(stored->GetName(), "A.T");
    EXPECT_EQ(stored->GetFullName(), "A.T");
    EXPECT_EQ(repo.GetGroup("A").GetPtr("T"), stored);
}

TEST_F(StreamTypeRepositoryTest, LookupFailuresAndRemoval)
{
    repo.Add("G.One")->Add(Version(1, 0, 0));
    repo.Add("G.Sub.Two")->Add(Version(1, 0, 0));
    try {
        repo.Get("G.Missing");
        FAIL() << "no exception";
    } catch (ItemNotFoundException const& e) {
        EXPECT_EQ(std::string(e.what()), "Item 'G.Missing' does not exist.");
    }
    try {
        // The message quotes the text passed to the call, so asking the group directly gives the
        // bare name where the repository gave the whole path.
        repo.GetGroup("G").Get("Missing");
        FAIL() << "no exception";
    } catch (ItemNotFoundException const& e) {
        EXPECT_EQ(std::string(e.what()), "Item 'Missing' does not exist.");
    }
    EXPECT_THROW(repo.GetGroup("H"), GroupNotFoundException);
    // The empty path stands for the root group in lookups, although AddGroup returns null for it.
    EXPECT_EQ(repo.GetGroupPtr(""), &repo.GetRoot());

    // Remove accepts the path of a group as well as of a collection and takes everything below it
    // along. The return value tells whether something was found, so the second call gives false.
    EXPECT_TRUE(repo.Remove("G")); // a group holding collections and a sub-group
    EXPECT_EQ(repo.GetPtr("G.One"), nullptr);
    EXPECT_EQ(repo.GetPtr("G.Sub.Two"), nullptr);
    EXPECT_FALSE(repo.Remove("G"));
}

TEST_F(StreamTypeRepositoryTest, RemoveAllTypesOfVersion)
{
    StreamTypeCollection* both = repo.Add("S.Both");
    both->Add(Version(1, 0, 0));
    both->Add(Version(2, 0, 0));
    repo.Add("S.Deep.Only")->Add(Version(1, 0, 0));
    repo.Add("S.Empty");
    // Works down through the sub-groups and drops collections left without types. Any and Raw held
    // only 1.0.0 and disappear, S.Both keeps 2.0.0, and S.Empty goes although it never had a
    // version. The group S.Deep stays even with nothing in it.
    repo.GetRoot().RemoveAllTypesOfVersion(Version(1, 0, 0));
    EXPECT_EQ(repo.GetPtr("Any"), nullptr);
    EXPECT_EQ(repo.GetPtr("Raw"), nullptr);
    ASSERT_NE(repo.GetPtr("S.Both"), nullptr);
    EXPECT_EQ(repo.Get("S.Both").versions, std::vector<Version>{Version(2, 0, 0)});
    EXPECT_EQ(repo.GetPtr("S.Deep.Only"), nullptr);
    EXPECT_EQ(repo.GetPtr("S.Empty"), nullptr);
    EXPECT_NE(repo.GetGroupPtr("S.Deep"), nullptr);

    StreamTypeCollectionGroup loose("Loose", nullptr, '.');
    loose.Add("Nothing");
    // No type has this version, yet the empty collection is still removed: being empty is enough.
    // The group needs no repository for this.
    loose.RemoveAllTypesOfVersion(Version(7, 0, 0));
    EXPECT_EQ(loose.GetPtr("Nothing"), nullptr);
}

TEST_F(StreamTypeRepositoryTest, ConcurrentAddAndRemove)
{
    // An exception leaving a thread function would end the whole program, so the threads catch
    // everything and report it through this flag.
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, &failed, t] {
            try {
                for (int i = 0; i < 500; ++i) {
                    std::string const group = "Service" + std::to_string(i % 5);
                    std::string const path = group + ".Type" + std::to_string((i + t) % 6);
                    // In the same round the four threads share a group but pick different
                    // operations. With i = 0, one adds Service0.Type0, one removes Service0.Type1,
                    // one removes Service0 altogether and one adds Service0.Sub.
                    switch ((i + t) % 5) {
                    case 0: {
                        StreamTypeCollection* collection = repo.Add(path);
                        // The pointer is only compared with null. Another thread may remove the
                        // collection at once, so following it here could reach a destroyed object.
                        if (collection != nullptr) {
                            repo.GetPtr(path);
                        }
                        break;
                    }
                    case 1:
                        repo.Remove(path);
                        break;
                    case 2:
                        repo.Remove(group);
                        break;
                    case 3:
                        repo.AddGroup(group + ".Sub");
                        repo.GetGroupPtr(group);
                        break;
                    default:
                        // Version 9.0.0 is never added, so this call serves to sweep out empty
                        // collections, which is what the other threads create.
                        repo.GetRoot().RemoveAllTypesOfVersion(Version(9, 0, 0));
                        break;
                    }
                }
            } catch (...) {
                failed = true;
            }
        });
    }
    // Joined before the flag is read and goes out of scope, as the threads hold a reference to it.
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_FALSE(failed.load());
}

TEST_F(StreamTypeRepositoryTest, RunAtomicallyNestsTheRepositoryOperationsAndPassesExceptionsOn)
{
    // The calls inside need the repository on a thread that already holds it, so its lock must
    // allow nesting. The lambda returns nothing because ASSERT_NE leaves the enclosing function
    // with a plain return.
    repo.runAtomically([this] {
        ASSERT_NE(repo.Add("Held.Type"), nullptr);
        EXPECT_NE(repo.GetPtr("Held.Type"), nullptr);
    });
    EXPECT_THROW(repo.runAtomically([] { throw std::runtime_error("inside"); }), std::runtime_error);
    // A second thread is needed to show that the exception released the repository. The first
    // thread could enter again even if it still held the lock, whereas this one would wait and the
    // join would never return.
    std::thread other([this] { repo.Add("After.Type"); });
    other.join();
    EXPECT_NE(repo.GetPtr("After.Type"), nullptr);
}
