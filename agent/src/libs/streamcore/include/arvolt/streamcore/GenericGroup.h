#pragma once

#include <arvolt/streamcore/INamedObject.h>
#include <arvolt/streamcore/RepositoryExceptions.h>

#include <Poco/Mutex.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace arvolt {
namespace core {
namespace streamcore {

template <class Group, class Item> class GenericRepo;

// One named node of a tree: owns items by name and holds sub-groups (of the deriving class
// Group) by name. Each group's recursive mutex guards its two maps; a parent's mutex is always
// taken before its sub-groups'. An item and a sub-group may share a name.
template <class Item, class Group> class GenericGroup : public INamedObject
{
public:
    GenericGroup(std::string name, INamedObject const* parent, char separator)
        : parent(parent), name(std::move(name)), separator(separator)
    {
    }

    GenericGroup(GenericGroup const&) = delete;
    GenericGroup& operator=(GenericGroup const&) = delete;

    ~GenericGroup() override { RemoveAll(); }

    std::string GetName() const override { return name; }

    std::string GetFullName() const override
    {
        std::string const parentName = parent != nullptr ? parent->GetFullName() : std::string();
        return parentName.empty() ? name : parentName + separator + name;
    }

    char GetSeparator() const { return separator; }

    Item* FindItem(std::string const& itemName) const
    {
        Poco::Mutex::ScopedLock lock(mutex);
        auto const found = items.find(itemName);
        return found == items.end() ? nullptr : found->second;
    }

    Item& GetItem(std::string const& itemName) const
    {
        Poco::Mutex::ScopedLock lock(mutex);
        Item* item = FindItem(itemName);
        if (item == nullptr) {
            throw ItemNotFoundException(itemName);
        }
        return *item;
    }

    // Takes the item unless the name is taken: then the present item is returned and the offered
    // one stays with the caller, whose pointer deletes it.
    Item* InsertItem(std::string const& itemName, std::unique_ptr<Item>& item)
    {
        Poco::Mutex::ScopedLock lock(mutex);
        auto const found = items.find(itemName);
        if (found != items.end()) {
            return found->second;
        }
        Item* stored = item.get();
        items.emplace(itemName, stored);
        item.release();
        return stored;
    }

    Group* InsertGroup(std::string const& groupName, std::unique_ptr<Group>& group)
    {
        Poco::Mutex::ScopedLock lock(mutex);
        auto const found = groups.find(groupName);
        if (found != groups.end()) {
            return found->second.get();
        }
        std::shared_ptr<Group> stored(group.release());
        stored->adoptRepositoryMutex(repositoryMutex);
        groups.emplace(groupName, stored);
        return stored.get();
    }

    std::weak_ptr<Group> FindGroup(std::string const& groupName) const
    {
        Poco::Mutex::ScopedLock lock(mutex);
        auto const found = groups.find(groupName);
        return found == groups.end() ? std::weak_ptr<Group>() : std::weak_ptr<Group>(found->second);
    }

    Group* FindOrCreateGroup(std::string const& groupName)
    {
        auto created = std::make_unique<Group>(groupName, static_cast<Group const*>(this), separator);
        return InsertGroup(groupName, created);
    }

    // An item of that name first; a sub-group (with everything below it) only when there is none.
    bool RemoveChild(std::string const& childName) { return !TakeChild(childName).IsEmpty(); }

    // What a removal took out of the tree, destroyed with this object. Removals hand it out so that
    // the destruction runs after every lock is released: a stream's destructor waits for its
    // notifications in flight, and a subscriber inside one may be looking something up in the tree.
    struct Removed
    {
        std::vector<std::unique_ptr<Item>> items;
        std::vector<std::shared_ptr<Group>> groups;
        bool IsEmpty() const { return items.empty() && groups.empty(); }
    };

    // The item of that name first; the sub-group only when there is none.
    Removed TakeChild(std::string const& childName)
    {
        Removed removed;
        Poco::Mutex::ScopedLock lock(mutex);
        auto const item = items.find(childName);
        if (item != items.end()) {
            removed.items.emplace_back(item->second);
            items.erase(item);
            return removed;
        }
        auto const group = groups.find(childName);
        if (group != groups.end()) {
            removed.groups.push_back(std::move(group->second));
            groups.erase(group);
        }
        return removed;
    }

    Removed TakeAll()
    {
        Removed removed;
        Poco::Mutex::ScopedLock lock(mutex);
        removed.items.reserve(items.size());
        for (auto const& entry : items) {
            removed.items.emplace_back(entry.second);
        }
        for (auto& entry : groups) {
            removed.groups.push_back(std::move(entry.second));
        }
        items.clear();
        groups.clear();
        return removed;
    }

    std::vector<Item*> ListItems() const
    {
        Poco::Mutex::ScopedLock lock(mutex);
        std::vector<Item*> list;
        list.reserve(items.size());
        for (auto const& entry : items) {
            list.push_back(entry.second);
        }
        return list;
    }

    // The names of the items and of the sub-groups, each a snapshot in name order.
    std::vector<std::string> ListItemNames() const
    {
        Poco::Mutex::ScopedLock lock(mutex);
        std::vector<std::string> names;
        for (auto const& entry : items) {
            names.push_back(entry.first);
        }
        return names;
    }

    std::vector<std::string> ListGroupNames() const
    {
        Poco::Mutex::ScopedLock lock(mutex);
        std::vector<std::string> names;
        for (auto const& entry : groups) {
            names.push_back(entry.first);
        }
        return names;
    }

    std::vector<Group*> ListGroups() const
    {
        Poco::Mutex::ScopedLock lock(mutex);
        std::vector<Group*> list;
        list.reserve(groups.size());
        for (auto const& entry : groups) {
            list.push_back(entry.second.get());
        }
        return list;
    }

    void RemoveAll() { TakeAll(); }

    bool IsEmpty() const
    {
        Poco::Mutex::ScopedLock lock(mutex);
        return items.empty() && groups.empty();
    }

protected:
    // The mutex of the repository this group hangs in, null for a free-standing group; operations
    // that change a whole subtree take it before any group mutex.
    Poco::Mutex* RepositoryMutex() const { return repositoryMutex; }

    std::unordered_map<std::string, std::shared_ptr<Group>> groups;
    std::unordered_map<std::string, Item*> items;
    INamedObject const* parent;
    std::string name;
    char separator;
    mutable Poco::Mutex mutex;

private:
    template <class, class> friend class GenericRepo;
    template <class, class> friend class GenericGroup;

    void adoptRepositoryMutex(Poco::Mutex* repository)
    {
        Poco::Mutex::ScopedLock lock(mutex);
        repositoryMutex = repository;
        for (auto const& entry : groups) {
            entry.second->adoptRepositoryMutex(repository);
        }
    }

    Poco::Mutex* repositoryMutex = nullptr;
};

} // namespace streamcore
} // namespace core
} // namespace arvolt
