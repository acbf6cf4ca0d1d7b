#pragma once

#include <arvolt/streamcore/AtomicExecutor.h>
#include <arvolt/streamcore/RepositoryExceptions.h>

#include <Poco/Mutex.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace arvolt {
namespace core {
namespace streamcore {

// The root of one tree of groups and the separator its paths are split at. Every operation that
// walks or changes the tree holds the repository mutex, always before any group mutex.
template <class Group, class Item> class GenericRepo : public AtomicExecutor
{
public:
    explicit GenericRepo(char separator)
        : root(std::make_shared<Group>(std::string(), nullptr, separator)), separator(separator)
    {
        root->adoptRepositoryMutex(&mutex);
    }

    ~GenericRepo() override = default;

    // As std::getline splits: a leading or doubled separator gives an empty element, a trailing
    // one none, the empty path none.
    // Split in place: every lookup splits its path, and a string stream costs more than the walk.
    std::vector<std::string> SplitPath(std::string const& path) const
    {
        std::vector<std::string> elements;
        for (std::size_t start = 0; start < path.size();) {
            std::size_t const end = std::min(path.find(separator, start), path.size());
            elements.emplace_back(path, start, end - start);
            start = end + 1;
        }
        return elements;
    }

    Item* ItemPtrAt(std::string const& path) const
    {
        Poco::Mutex::ScopedLock lock(mutex);
        std::vector<std::string> const elements = SplitPath(path);
        if (elements.empty()) {
            return nullptr;
        }
        std::shared_ptr<Group> const group = walk(elements, elements.size() - 1);
        return group ? group->FindItem(elements.back()) : nullptr;
    }

    Item& ItemAt(std::string const& path) const
    {
        Poco::Mutex::ScopedLock lock(mutex);
        Item* item = ItemPtrAt(path);
        if (item == nullptr) {
            throw ItemNotFoundException(path);
        }
        return *item;
    }

    // The empty path names the root.
    Group* GroupPtrAt(std::string const& path) const
    {
        Poco::Mutex::ScopedLock lock(mutex);
        std::vector<std::string> const elements = SplitPath(path);
        return walk(elements, elements.size()).get();
    }

    // The same walk, handed out as a weak reference; empty when absent.
    std::weak_ptr<Group> GroupRefAt(std::string const& path) const
    {
        Poco::Mutex::ScopedLock lock(mutex);
        std::vector<std::string> const elements = SplitPath(path);
        return walk(elements, elements.size());
    }

    Group& GroupAt(std::string const& path) const
    {
        Poco::Mutex::ScopedLock lock(mutex);
        Group* group = GroupPtrAt(path);
        if (group == nullptr) {
            throw GroupNotFoundException(path);
        }
        return *group;
    }

    // Makes the groups along the path; the present item when the name is taken (the offered one
    // stays with the caller); null for the empty path.
    Item* AddItemAt(std::string const& path, std::unique_ptr<Item>& item)
    {
        Poco::Mutex::ScopedLock lock(mutex);
        std::vector<std::string> const elements = SplitPath(path);
        if (elements.empty()) {
            return nullptr;
        }
        Group* group = root.get();
        for (std::size_t i = 0; i + 1 < elements.size(); ++i) {
            group = group->FindOrCreateGroup(elements[i]);
        }
        return group->InsertItem(elements.back(), item);
    }

    // Makes every missing group along the path and returns the last; null for the empty path.
    Group* AddGroupAt(std::string const& path)
    {
        Poco::Mutex::ScopedLock lock(mutex);
        std::vector<std::string> const elements = SplitPath(path);
        Group* group = nullptr;
        Group* current = root.get();
        for (std::string const& element : elements) {
            group = current = current->FindOrCreateGroup(element);
        }
        return group;
    }

    // The item the last element names, or failing that the sub-group.
    // What goes is destroyed after the repository mutex is released (see GenericGroup::Removed).
    bool RemoveAt(std::string const& path)
    {
        typename Group::Removed removed;
        {
            Poco::Mutex::ScopedLock lock(mutex);
            std::vector<std::string> const elements = SplitPath(path);
            if (elements.empty()) {
                return false;
            }
            std::shared_ptr<Group> const group = walk(elements, elements.size() - 1);
            if (!group) {
                return false;
            }
            removed = group->TakeChild(elements.back());
        }
        return !removed.IsEmpty();
    }

    void ClearAll()
    {
        typename Group::Removed removed;
        {
            Poco::Mutex::ScopedLock lock(mutex);
            removed = root->TakeAll();
        }
    }

    bool IsRootEmpty() const { return root->IsEmpty(); }

    Group& Root() const
    {
        Poco::Mutex::ScopedLock lock(mutex);
        return *root;
    }

    char Separator() const { return separator; }

protected:
    // Later paths split at the new separator; the groups keep the one they were made with.
    void SetSeparator(char newSeparator)
    {
        Poco::Mutex::ScopedLock lock(mutex);
        separator = newSeparator;
    }

public:
    Poco::Mutex& RepositoryMutex() const { return mutex; }

private:
    // The group the first `count` elements lead to, kept alive while the caller uses it.
    std::shared_ptr<Group> walk(std::vector<std::string> const& elements, std::size_t count) const
    {
        std::shared_ptr<Group> group = root;
        for (std::size_t i = 0; i < count && group; ++i) {
            group = group->FindGroup(elements[i]).lock();
        }
        return group;
    }

    std::shared_ptr<Group> root;
    char separator;
};

} // namespace streamcore
} // namespace core
} // namespace arvolt
