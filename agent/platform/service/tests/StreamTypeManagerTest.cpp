/*
 * Exercises the free functions that make and drop root groups in a stream type repository. Adding
 * a name twice has to give back the same group, and removal goes through only once the group holds
 * neither versions nor child groups. Each test builds its own repository, so no state passes
 * between them.
 */
#include <arvolt/service/StreamTypeManager.h>
#include <arvolt/streamcore/StreamTypeRepository.h>

#include <Poco/Logger.h>

#include <gtest/gtest.h>

using arvolt::core::streamcore::StreamTypeCollectionGroup;
using arvolt::core::streamcore::StreamTypeRepository;
using arvolt::utils::Version;

TEST(StreamTypeGroups, MadeOnceAtTheRoot)
{
    StreamTypeRepository repository(Poco::Logger::root(), '.');
    StreamTypeCollectionGroup& group = arvolt::addStreamTypeGroup("Ticker", repository);
    EXPECT_EQ(&arvolt::addStreamTypeGroup("Ticker", repository), &group);
    EXPECT_EQ(repository.GetGroupPtr("Ticker"), &group);
    EXPECT_EQ(group.GetFullName(), "Ticker");
    // A default-constructed manager must accept both calls and leave the group empty.
    arvolt::StreamTypeManager const plain;
    plain.add(group);
    plain.remove(group);
    EXPECT_TRUE(group.IsEmpty());
}

TEST(StreamTypeGroups, RemovedOnlyWhenNoVersionIsLeft)
{
    StreamTypeRepository repository(Poco::Logger::root(), '.');
    StreamTypeCollectionGroup& group = arvolt::addStreamTypeGroup("Ticker", repository);
    group.Add("Tick")->Add(Version(1, 0, 0));
    arvolt::removeStreamTypeGroupIfEmpty(group, repository);
    // The lines below still use the group reference, so the test has to stop here if the
    // repository has dropped it.
    ASSERT_NE(repository.GetGroupPtr("Ticker"), nullptr);

    group.Get("Tick").Remove(Version(1, 0, 0)); // the collection stays, without versions
    arvolt::removeStreamTypeGroupIfEmpty(group, repository);
    EXPECT_EQ(repository.GetGroupPtr("Ticker"), nullptr);

    StreamTypeCollectionGroup& parent = arvolt::addStreamTypeGroup("Parent", repository);
    // A child group without any version is already enough to keep its parent.
    parent.FindOrCreateGroup("Child");
    arvolt::removeStreamTypeGroupIfEmpty(parent, repository);
    EXPECT_NE(repository.GetGroupPtr("Parent"), nullptr);
}
