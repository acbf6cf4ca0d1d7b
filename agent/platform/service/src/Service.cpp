/*
 * Provides the default behaviour of a service, chiefly keeping its configuration node and writing
 * it back. The preInit form with the member repository stores a private copy and then calls the
 * two-argument form; serialize() later copies it into the caller's node. A service that overrides
 * the longer form without calling the base leaves nothing to write back. A mutex guards the copy,
 * so serialize() may run while another initialisation replaces it.
 */
#include <arvolt/serialization/XmlArchive.h>
#include <arvolt/service/Service.h>

#include <mutex>
#include <string>

namespace arvolt {

namespace NodeFlag = core::serialization::NodeFlag;
using core::serialization::NodeFlags;
using core::serialization::NodeRef;
using core::serialization::XmlArchive;

namespace {

// Copies the children of one node below another, keeping each child's element or attribute kind.
void copyChildren(NodeRef const& from, NodeRef to, bool skipIdentity)
{
    for (NodeRef const& child : from.GetNodes()) {
        std::string const name = child.GetName();
        if (skipIdentity && (name == "Name" || name == "Type")) {
            continue;
        }
        // A child without flags is copied as an element.
        NodeFlags const flags = child.GetFlags() != 0 ? child.GetFlags() : NodeFlag::Element;
        NodeRef copy = to.AddNode(name, flags);
        std::string const value = child.GetValue();
        // An empty attribute is still set, while an empty element gets no value.
        if (!value.empty() || (flags & NodeFlag::Attribute) != 0) {
            copy.SetValue(value);
        }
        // Name and Type are dropped at the top level only; deeper nodes with those names are kept.
        copyChildren(child, copy, false);
    }
}

} // namespace

// The configuration node the service was last initialised with, kept apart from the caller's
// document, which may be gone when the configuration is written back.
class Service::ServicePrivate
{
public:
    void keep(INode const& node)
    {
        // The copy is built before the lock is taken: if copying throws, the earlier configuration
        // stays in place.
        auto copy = std::make_unique<XmlArchive>("Service");
        copyChildren(NodeRef(node), copy->GetRoot(), false);
        std::lock_guard<std::mutex> lock(mutex);
        config = std::move(copy);
    }

    void writeBack(INode& node) const
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (config) {
            copyChildren(config->GetRoot(), NodeRef(&node), true);
        }
    }

    StateAccessor* accessor = nullptr;

private:
    mutable std::mutex mutex;
    std::unique_ptr<XmlArchive> config;
};

Service::Service(Poco::Logger& logger) : logger_(logger), d(std::make_unique<ServicePrivate>()) {}

Service::~Service() = default;

void Service::setMembers(MemberRepository&, StreamTypeRepository const&) {}

void Service::preInit(INode const&, ServiceArgs const&) {}

void Service::init(INode const&, ServiceArgs const&) {}

void Service::preInit(INode const& node, ServiceArgs const& args, MemberRepository&)
{
    d->keep(node);
    preInit(node, args);
}

void Service::init(INode const& node, ServiceArgs const& args, MemberRepository&)
{
    init(node, args);
}

void Service::setStateAccessor(StateAccessor& accessor)
{
    d->accessor = &accessor;
}

void Service::shutdown() {}

void Service::serialize(INode& node) const
{
    d->writeBack(node);
}

Poco::Logger& Service::getLogger() const
{
    return logger_;
}

} // namespace arvolt
