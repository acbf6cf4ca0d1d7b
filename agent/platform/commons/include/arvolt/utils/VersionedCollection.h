#pragma once

#include <arvolt/utils/Version.h>
#include <arvolt/utils/VersionedObjectExceptions.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace arvolt {
namespace utils {

// Objects kept under strictly ascending versions. The collection owns its objects: once passed to
// Add or Append an object belongs to it, also when the call throws. It does no locking; its owner
// serialises access.
template <class T> class VersionedCollection
{
public:
    std::vector<T*> objects;
    std::vector<Version> versions;
    std::string collectionName;

    VersionedCollection() = default;
    VersionedCollection(VersionedCollection const&) = delete;
    VersionedCollection& operator=(VersionedCollection const&) = delete;

    virtual ~VersionedCollection()
    {
        for (T* object : objects) {
            delete object;
        }
    }

    // Files the object under its version: between lower and higher ones, or behind the last one
    // when the step from the last is at least SmallestDelta.
    T* Add(T* object, Version const& version)
    {
        std::unique_ptr<T> owned(object);
        // The newest-version marker names no real version: filed under it an object could never be
        // found again, so it is refused wherever it would land.
        if (version == Version::Latest()) {
            throw WrongVersionException(version);
        }
        for (std::size_t i = 0; i < versions.size(); ++i) {
            if (versions[i] == version) {
                throw VersionedObjectAlreadyExistsException(version, collectionName);
            }
            if (versions[i] > version) {
                insertAt(i, std::move(owned), version);
                return object;
            }
        }
        Version const last = versions.empty() ? Version(0, 0, 0) : versions.back();
        return appendChecked(std::move(owned), last, version - last);
    }

    // Files the object behind the last one, delta above it.
    T* Append(T* object, Version const& delta = Version::SmallestDelta())
    {
        std::unique_ptr<T> owned(object);
        Version const last = versions.empty() ? Version(0, 0, 0) : versions.back();
        return appendChecked(std::move(owned), last, delta);
    }

    // Latest() gives the newest object; any other version the object filed under it.
    T* Get(Version const& version) const
    {
        if (version == Version::Latest() && !objects.empty()) {
            return objects.back();
        }
        for (std::size_t i = 0; i < versions.size(); ++i) {
            if (versions[i] == version) {
                return objects[i];
            }
        }
        throw VersionedObjectNotFoundException(version, collectionName);
    }

    // Deletes the object filed under that exact version; false when there is none.
    bool Remove(Version const& version)
    {
        for (std::size_t i = 0; i < versions.size(); ++i) {
            if (versions[i] == version) {
                delete objects[i];
                objects.erase(objects.begin() + static_cast<std::ptrdiff_t>(i));
                versions.erase(versions.begin() + static_cast<std::ptrdiff_t>(i));
                return true;
            }
        }
        return false;
    }

private:
    T* appendChecked(std::unique_ptr<T> owned, Version const& last, Version const& delta)
    {
        if (delta < Version::SmallestDelta()) {
            throw WrongVersionException(delta);
        }
        return insertAt(versions.size(), std::move(owned), last + delta);
    }

    T* insertAt(std::size_t index, std::unique_ptr<T> owned, Version const& version)
    {
        auto const position = static_cast<std::ptrdiff_t>(index);
        versions.insert(versions.begin() + position, version);
        try {
            objects.insert(objects.begin() + position, owned.get());
        } catch (...) {
            versions.erase(versions.begin() + position);
            throw;
        }
        return owned.release();
    }
};

} // namespace utils
} // namespace arvolt
