#pragma once

#include <arvolt/utils/BaseException.h>
#include <arvolt/utils/Version.h>

#include <string>

namespace arvolt {
namespace utils {

// Base of the collection exceptions: each one carries the version concerned.
class VersionedObjectException : public BaseException
{
public:
    VersionedObjectException(std::string const& message, Version const& version);
    ~VersionedObjectException() override;

    Version const& version() const;

private:
    Version version_;
};

class VersionedObjectAlreadyExistsException : public VersionedObjectException
{
public:
    VersionedObjectAlreadyExistsException(Version const& version, std::string const& collectionName);
    ~VersionedObjectAlreadyExistsException() override;
};

class VersionedObjectNotFoundException : public VersionedObjectException
{
public:
    VersionedObjectNotFoundException(Version const& version, std::string const& collectionName);
    ~VersionedObjectNotFoundException() override;

    // "Collection <name> is empty", for callers that check for an empty collection before they ask.
    static VersionedObjectNotFoundException emptyCollection(std::string const& collectionName);

private:
    VersionedObjectNotFoundException(std::string const& message, Version const& version, bool);
};

class WrongVersionException : public VersionedObjectException
{
public:
    explicit WrongVersionException(Version const& delta);
    ~WrongVersionException() override;
};

} // namespace utils
} // namespace arvolt
