/*
 * Tests a tree of named groups and items that is addressed by paths with a separator chosen for
 * each repository. Items are handed over as unique pointers, and a global count of living items
 * shows whether the tree deletes what it took. The single-threaded tests go through splitting,
 * lookup, creation and removal, and the last one runs adding, removing and lookup against each
 * other from four threads. A test ends by clearing the tree and expecting the count to be zero, in
 * the fixture's destructor or in its own body.
 */
#include <arvolt/streamcore/GenericGroup.h>
#include <arvolt/streamcore/GenericRepo.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using arvolt::core::streamcore::GenericGroup;
using arvolt::core::streamcore::GenericRepo;
using arvolt::core::streamcore::GroupNotFoundException;
using arvolt::core::streamcore::ItemNotFoundException;

namespace {

// Atomic because the concurrency test creates and destroys items from several threads at once.
std::atomic<int> liveItems{0};

struct Item
{
    explicit Item(int id) : id(id) { ++liveItems; }
    virtual ~Item() { --liveItems; }
    int id;
};

class Group : public GenericGroup<Item, Group>
{
public:
    using GenericGroup::GenericGroup;
};

class Repo : public GenericRepo<Group, Item>
{
public:
    using GenericRepo::GenericRepo;
};

// The pointer is passed as a named variable, so AddItemAt can leave it filled when the path is
// taken. The new item then dies on return, and the caller gets the one already present.
Item* add(Repo& repo, std::string const& path, int id)
{
    auto item = std::make_unique<Item>(id);
    return repo.AddItemAt(path, item);
}

class GenericRepoTest : public ::testing::Test
{
protected:
    ~GenericRepoTest() override
    {
        // The repo member is destroyed only after this body has run, so it has to be cleared by
        // hand before the count can be checked.
        repo.ClearAll();
        EXPECT_EQ(liveItems.load(), 0);
    }

    Repo repo{'.'};
};

} // namespace

TEST_F(GenericRepoTest, PathSplitting)
{
    struct Case
    {
        std::string path;
        std::vector<std::string> elements;
    };
    // Each separator closes an element, and what follows the last one counts only if it is not
    // empty. So "A.B." has two elements, "." has one empty element and ".." has two.
    Case const cases[] = {
        {"A.B.c", {"A", "B", "c"}}, {".c", {"", "c"}}, {"A..c", {"A", "", "c"}},
        {"A.B.", {"A", "B"}},       {"", {}},          {".", {""}},
        {"..", {"", ""}},           {"abc", {"abc"}},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(repo.SplitPath(c.path), c.elements) << "'" << c.path << "'";
    }
    Repo slashed('/');
    // Only the repository's own separator splits: with '/', the dot in "b.c" is part of the name.
    EXPECT_EQ(slashed.SplitPath("a/b.c"), (std::vector<std::string>{"a", "b.c"}));
}

TEST_F(GenericRepoTest, LookupsByPath)
{
    Item* item = add(repo, "A.b", 1);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(repo.ItemPtrAt("A.b"), item);
    EXPECT_EQ(repo.ItemPtrAt("A.b."), item);  // a trailing separator names the same item
    EXPECT_EQ(repo.ItemPtrAt(".b"), nullptr); // b in a group with the empty name
    EXPECT_EQ(repo.ItemPtrAt(""), nullptr);
    EXPECT_EQ(&repo.GroupAt(""), &repo.Root()); // the empty group path is the root
    EXPECT_EQ(repo.GroupPtrAt("A")->GetFullName(), "A");
    add(repo, ".b", 2);
    EXPECT_EQ(repo.ItemPtrAt(".b")->id, 2);
    // The item added as ".b" lives in a group with an empty name, not in the root, so plain "b"
    // still finds nothing.
    EXPECT_EQ(repo.ItemPtrAt("b"), nullptr);

    try {
        repo.ItemAt("A.X.b");
        FAIL() << "no exception";
    } catch (ItemNotFoundException const& e) {
        // The message carries the full path asked for, not the element "X" where the search ended.
        EXPECT_EQ(std::string(e.what()), "Item 'A.X.b' does not exist.");
    }
    try {
        repo.GroupAt("A.X");
        FAIL() << "no exception";
    } catch (GroupNotFoundException const& e) {
        EXPECT_EQ(std::string(e.what()), "Group 'A.X' does not exist.");
    }
    try {
        repo.GroupAt("A").GetItem("zz");
        FAIL() << "no exception";
    } catch (ItemNotFoundException const& e) {
        // A group looks up a plain name, so its message has no path.
        EXPECT_EQ(std::string(e.what()), "Item 'zz' does not exist.");
    }
}

TEST_F(GenericRepoTest, GroupsAreMadeOnceAndNamedByPath)
{
    // The empty path creates nothing and gives null, although GroupAt takes it as the root.
    EXPECT_EQ(repo.AddGroupAt(""), nullptr);
    EXPECT_TRUE(repo.IsRootEmpty());
    Group* first = repo.AddGroupAt("A.B");
    Group* second = repo.AddGroupAt("A.B");
    EXPECT_EQ(first, second);
    // One top group: the second call found "A" again and did not add another.
    EXPECT_EQ(repo.Root().ListGroups().size(), 1u);
    EXPECT_EQ(first->GetFullName(), "A.B");
    EXPECT_EQ(first->GetName(), "B");
    Repo slashed('/');
    EXPECT_EQ(slashed.AddGroupAt("x/y")->GetFullName(), "x/y");
}

TEST_F(GenericRepoTest, TakenNamesKeepThePresentItem)
{
    Item* present = add(repo, "A.b", 1);
    auto offered = std::make_unique<Item>(2);
    EXPECT_EQ(repo.AddItemAt("A.b", offered), present);
    EXPECT_NE(offered, nullptr); // still the caller's, deleted with its pointer
    offered.reset();
    // Only the item that was there first is left, since the refused one was deleted by its own
    // pointer.
    EXPECT_EQ(liveItems.load(), 1);
    auto forEmpty = std::make_unique<Item>(3);
    EXPECT_EQ(repo.AddItemAt("", forEmpty), nullptr);
}

TEST_F(GenericRepoTest, RemoveTakesTheItemBeforeTheGroup)
{
    add(repo, "A.x", 1);
    // "A.x" is now an item and a group at once. Removing the item leaves the two below the group,
    // so the count goes from 3 to 2 and then to 0.
    add(repo, "A.x.deep", 2);
    add(repo, "A.x.deeper.y", 3);
    EXPECT_EQ(liveItems.load(), 3);
    EXPECT_TRUE(repo.RemoveAt("A.x")); // the item
    EXPECT_EQ(liveItems.load(), 2);
    EXPECT_NE(repo.GroupPtrAt("A.x"), nullptr);
    EXPECT_TRUE(repo.RemoveAt("A.x")); // then the group with everything below it
    EXPECT_EQ(liveItems.load(), 0);
    EXPECT_FALSE(repo.RemoveAt("A.x"));
    EXPECT_NE(repo.GroupPtrAt("A"), nullptr); // the parent stays, empty
    EXPECT_FALSE(repo.RemoveAt(""));
    EXPECT_FALSE(repo.RemoveAt("Nope.x"));
}

TEST_F(GenericRepoTest, ClearLeavesOnlyTheRoot)
{
    add(repo, "A.b", 1);
    add(repo, "c", 2);
    repo.ClearAll();
    EXPECT_TRUE(repo.IsRootEmpty());
    EXPECT_EQ(repo.ItemPtrAt("c"), nullptr);
    EXPECT_EQ(repo.GroupPtrAt("A"), nullptr);
    EXPECT_EQ(repo.GroupPtrAt(""), &repo.Root());
    EXPECT_EQ(liveItems.load(), 0);
}

TEST(GenericGroup, NamesAndSeparators)
{
    // A root without a parent and with an empty name. Its empty name adds no separator, so the
    // child's full name is "Top", not ".Top".
    Group root("", nullptr, '.');
    Group* top = root.FindOrCreateGroup("Top");
    EXPECT_EQ(top->GetFullName(), "Top");
    Group* sub = top->FindOrCreateGroup("Sub");
    EXPECT_EQ(sub->GetFullName(), "Top.Sub");
    auto item = std::make_unique<Item>(1);
    EXPECT_NE(top->InsertItem("Sub", item), nullptr); // an item may share a sub-group's name
    EXPECT_EQ(top->FindItem("Sub")->id, 1);
    EXPECT_FALSE(top->FindGroup("Sub").expired());
    EXPECT_TRUE(top->FindGroup("None").expired());
    top->RemoveAll();
    EXPECT_TRUE(top->IsEmpty());
    // There is no fixture here to check the count, so the test does it.
    EXPECT_EQ(liveItems.load(), 0);
}

TEST(GenericRepoConcurrency, AddRemoveAndLookupFromSeveralThreads)
{
    Repo repo('.');
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&repo, &failed, t] {
            try {
                for (int i = 0; i < 2000; ++i) {
                    // Only 7 * 3 * 11 = 231 paths are possible, so the threads keep meeting on the
                    // same groups and items.
                    std::string const path = "G" + std::to_string(i % 7) + ".S" + std::to_string(i % 3) +
                                             ".i" + std::to_string((i + t) % 11);
                    // For the same i, the four values of t lead to four different actions.
                    switch ((i + t) % 4) {
                    case 0:
                        add(repo, path, i);
                        break;
                    case 1:
                        repo.RemoveAt(path);
                        break;
                    case 2:
                        // Removes a whole top group while other threads may be adding or searching
                        // below it.
                        repo.RemoveAt("G" + std::to_string(i % 7));
                        break;
                    default:
                        // The results are dropped on purpose: another thread may delete the item
                        // or group at any moment, so the pointers must not be followed.
                        repo.ItemPtrAt(path);
                        repo.GroupPtrAt("G1.S1");
                        repo.AddGroupAt("G2.S9");
                        break;
                    }
                }
            } catch (...) {
                // An exception leaving a thread's function would end the program, so it is noted
                // here and checked after the join.
                failed = true;
            }
        });
    }
    // The threads hold references to repo and failed, so they must have ended before the checks
    // and before both go out of scope.
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_FALSE(failed.load());
    repo.ClearAll();
    EXPECT_EQ(liveItems.load(), 0);
}
