#include <arvolt/utils/VersionedObjectExceptions.h>

namespace arvolt {
namespace utils {

VersionedObjectException::VersionedObjectException(std::string const& message, Version const& version)
    : BaseException(message), version_(version)
{
}

VersionedObjectException::~VersionedObjectException() = default;

Version const& VersionedObjectException::version() const
{
    return version_;
}

VersionedObjectAlreadyExistsException::VersionedObjectAlreadyExistsException(
    Version const& version, std::string const& collectionName)
    : VersionedObjectException(
          "Version " + version.toString() + " already exist in the collection " + collectionName, version)
{
}

VersionedObjectAlreadyExistsException::~VersionedObjectAlreadyExistsException() = default;

VersionedObjectNotFoundException::VersionedObjectNotFoundException(Version const& version,
                                                                   std::string const& collectionName)
    : VersionedObjectException(
          "Version " + version.toString() + " does not exist in the collection " + collectionName, version)
{
}

VersionedObjectNotFoundException::VersionedObjectNotFoundException(std::string const& message,
                                                                   Version const& version, bool)
    : VersionedObjectException(message, version)
{
}

VersionedObjectNotFoundException::~VersionedObjectNotFoundException() = default;

VersionedObjectNotFoundException
VersionedObjectNotFoundException::emptyCollection(std::string const& collectionName)
{
    return VersionedObjectNotFoundException("Collection " + collectionName + " is empty", Version(0, 0, 0),
                                            true);
}

WrongVersionException::WrongVersionException(Version const& delta)
    : VersionedObjectException("Param version_delta can not be smaller than Version::SmallestDelta", delta)
{
}

WrongVersionException::~WrongVersionException() = default;

} // namespace utils
} // namespace arvolt
