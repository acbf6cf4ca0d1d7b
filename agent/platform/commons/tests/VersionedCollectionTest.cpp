/*
 * Exercises a collection that owns heap objects, each filed under a Version. Objects enter through
 * Add with an explicit version or through Append with a step from the last one, and leave through
 * Remove or the collection's destruction. The fixture's counter shows when an object is deleted,
 * including those the collection refuses. Failed calls are checked for exception type, message and
 * the version carried.
 */
#include <arvolt/utils/VersionedCollection.h>

#include <gtest/gtest.h>

#include <string>

using arvolt::utils::Version;
using arvolt::utils::VersionedCollection;
using arvolt::utils::VersionedObjectAlreadyExistsException;
using arvolt::utils::VersionedObjectNotFoundException;
using arvolt::utils::WrongVersionException;

namespace {

// Counts live objects so the tests can see what the collection deletes.
struct Tracked
{
    explicit Tracked(int id, int& alive) : id(id), alive(alive) { ++alive; }
    ~Tracked() { --alive; }
    int id;
    int& alive;
};

class VersionedCollectionTest : public ::testing::Test
{
protected:
    // The name ends up in the exception messages that the tests compare.
    VersionedCollectionTest() { collection.collectionName = "Things"; }

    Tracked* make(int id) { return new Tracked(id, alive); }

    // Must stay declared before the collection: members are destroyed in reverse order, and the
    // objects deleted with the collection still decrement this counter.
    int alive = 0;
    VersionedCollection<Tracked> collection;
};

} // namespace

TEST_F(VersionedCollectionTest, AddKeepsVersionsAscending)
{
    collection.Add(make(1), Version(1, 0, 0));
    collection.Add(make(2), Version(2, 0, 0));
    // Added last but belongs in the middle, so this shows sorting by version and not by order of
    // arrival.
    collection.Add(make(15), Version(1, 5, 0));
    ASSERT_EQ(collection.versions.size(), 3u);
    EXPECT_EQ(collection.versions[0], Version(1, 0, 0));
    EXPECT_EQ(collection.versions[1], Version(1, 5, 0));
    EXPECT_EQ(collection.versions[2], Version(2, 0, 0));
    // The two vectors run in parallel: index 1 holds version 1.5.0 and its object 15.
    EXPECT_EQ(collection.objects[1]->id, 15);
    // Latest() equals 0.0.0 and works as a marker here: it selects the highest version, 2.0.0, not
    // an entry filed under 0.0.0.
    EXPECT_EQ(collection.Get(Version::Latest())->id, 2);
    EXPECT_EQ(collection.Get(Version(1, 5, 0))->id, 15);
}

TEST_F(VersionedCollectionTest, RepeatedVersionIsRefusedAndTheObjectDeleted)
{
    collection.Add(make(1), Version(1, 0, 0));
    try {
        collection.Add(make(2), Version(1, 0, 0));
        FAIL() << "no exception";
    } catch (VersionedObjectAlreadyExistsException const& e) {
        EXPECT_EQ(std::string(e.what()), "Version 1.0.0 already exist in the collection Things");
        EXPECT_EQ(e.version(), Version(1, 0, 0));
    }
    // Add takes ownership even when it throws: two objects were made and the refused one is
    // already gone, so a caller must not delete it again.
    EXPECT_EQ(alive, 1);
    EXPECT_EQ(collection.objects.size(), 1u);
}

TEST_F(VersionedCollectionTest, NewestMarkerIsRefusedEmptyOrNot)
{
    // 0.0.0 cannot be used as a key, because lookups read it as the request for the newest object.
    EXPECT_THROW(collection.Add(make(0), Version::Latest()), WrongVersionException);
    EXPECT_EQ(alive, 0);
    collection.Add(make(1), Version(1, 0, 0));
    try {
        collection.Add(make(2), Version::Latest());
        FAIL() << "no exception";
    } catch (WrongVersionException const& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Param version_delta can not be smaller than Version::SmallestDelta");
        EXPECT_EQ(e.version(), Version(0, 0, 0));
    }
    EXPECT_EQ(alive, 1);
    EXPECT_EQ(collection.versions.size(), 1u);
}

TEST_F(VersionedCollectionTest, AppendStepsFromTheLastVersion)
{
    // Without a step, Append adds 0.0.1, and an empty collection counts from 0.0.0.
    collection.Append(make(1));
    EXPECT_EQ(collection.versions.back(), Version(0, 0, 1));
    // The step is added to the last version, not used as the version: 0.0.1 + 1.0.0 = 1.0.1.
    collection.Append(make(2), Version(1, 0, 0));
    EXPECT_EQ(collection.versions.back(), Version(1, 0, 1));
    // A zero step is refused and its object deleted, which leaves two of the three alive.
    EXPECT_THROW(collection.Append(make(3), Version(0, 0, 0)), WrongVersionException);
    EXPECT_EQ(alive, 2);
}

TEST_F(VersionedCollectionTest, LookupFailuresNameTheCollection)
{
    try {
        // An empty collection has no newest object, so the marker itself is reported as the
        // missing version.
        collection.Get(Version::Latest());
        FAIL() << "no exception";
    } catch (VersionedObjectNotFoundException const& e) {
        EXPECT_EQ(std::string(e.what()), "Version 0.0.0 does not exist in the collection Things");
        EXPECT_EQ(e.version(), Version(0, 0, 0));
    }
    collection.Add(make(1), Version(1, 0, 0));
    try {
        collection.Get(Version(3, 0, 0));
        FAIL() << "no exception";
    } catch (VersionedObjectNotFoundException const& e) {
        EXPECT_EQ(std::string(e.what()), "Version 3.0.0 does not exist in the collection Things");
        EXPECT_EQ(e.version(), Version(3, 0, 0));
    }
}

TEST_F(VersionedCollectionTest, RemoveAndDestructionDeleteObjects)
{
    {
        VersionedCollection<Tracked> local;
        local.Add(make(1), Version(1, 0, 0));
        local.Add(make(2), Version(2, 0, 0));
        EXPECT_TRUE(local.Remove(Version(1, 0, 0)));
        // Removing a version that is no longer there returns false and does not throw.
        EXPECT_FALSE(local.Remove(Version(1, 0, 0)));
        EXPECT_EQ(alive, 1);
        EXPECT_EQ(local.Get(Version::Latest())->id, 2);
    }
    // Leaving the inner scope destroyed the collection, which deleted the object that was still in
    // it.
    EXPECT_EQ(alive, 0);
}
