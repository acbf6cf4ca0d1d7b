/*
 * Builds the message text of the streamcore exceptions during construction and passes it to
 * BaseException. The item and group exceptions also keep the bare name, so a handler can read it
 * without taking the message apart.
 */
#include <arvolt/streamcore/EntryNotFoundException.h>
#include <arvolt/streamcore/INamedObject.h>
#include <arvolt/streamcore/TypeMismatchException.h>

#include <Poco/Format.h>

namespace arvolt {
namespace core {

INamedObject::~INamedObject() = default;

namespace streamcore {

TypeMismatchException::TypeMismatchException(BaseType entryType, BaseType requestedType)
    : BaseException(CreateMsg(entryType, requestedType))
{
}

TypeMismatchException::~TypeMismatchException() = default;

// Runs while the base class is still being constructed, so it may use its arguments but no state
// of the object.
std::string TypeMismatchException::CreateMsg(BaseType entryType, BaseType requestedType)
{
    return "Type '" + ToString(entryType) + "' is not compatible with type '" + ToString(requestedType) +
           "'.\n";
}

// Poco::format fills the placeholders by position and %s expects a std::string, so the arguments
// must keep this order and type.
EntryNotFoundException::EntryNotFoundException(std::string const& entryName, std::string const& typeName,
                                               std::string const& version)
    : BaseException(Poco::format("Entry with name '%s' does not exist in stream type '%s' with version '%s'.",
                                 entryName, typeName, version))
{
}

EntryNotFoundException::~EntryNotFoundException() = default;

} // namespace streamcore
} // namespace core
} // namespace arvolt

#include <arvolt/streamcore/RepositoryExceptions.h>

namespace arvolt {
namespace core {
namespace streamcore {

ItemNotFoundException::ItemNotFoundException(std::string const& item)
    : BaseException("Item '" + item + "' does not exist."), item_(item)
{
}

ItemNotFoundException::~ItemNotFoundException() = default;

// The reference points into the exception, so copy the name if it must outlive the handler.
std::string const& ItemNotFoundException::item() const
{
    return item_;
}

GroupNotFoundException::GroupNotFoundException(std::string const& group)
    : BaseException("Group '" + group + "' does not exist."), group_(group)
{
}

GroupNotFoundException::~GroupNotFoundException() = default;

std::string const& GroupNotFoundException::group() const
{
    return group_;
}

} // namespace streamcore
} // namespace core
} // namespace arvolt
