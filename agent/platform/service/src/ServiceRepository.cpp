/*
 * Creates services from configuration nodes, keeps them in the order they were finished and takes
 * them down again. Creation reserves the name, finds a creator for the type and version, makes the
 * member group and status stream, wires up the instance and stores it once its initialisation has
 * succeeded. One non-recursive mutex guards the entries and the reserved names; it is held just
 * for the bookkeeping, so service code runs without it and may call back into the repository.
 * Callers get weak handles, while the entries own the descriptors.
 */
#include <arvolt/serialization/Serializer.h>
#include <arvolt/service/MemberRepository.h>
#include <arvolt/service/Service.h>
#include <arvolt/service/ServiceDescriptor.h>
#include <arvolt/service/ServiceExceptions.h>
#include <arvolt/service/ServiceRepository.h>
#include <arvolt/service/ServiceStatusHelper.h>
#include <arvolt/streamcore/StreamGroup.h>
#include <arvolt/streamcore/StreamRepository.h>

#include <utilh/getWhat.h>

#include <Poco/Logger.h>

#include <algorithm>
#include <stdexcept>

namespace arvolt {

using core::serialization::Mandatory;
using core::serialization::NodeRef;
using core::serialization::Optional;
using core::serialization::Serializer;
using core::serialization::Throw;
using core::streamcore::StreamGroup;
using utils::Version;

namespace {

// Holds a name against a parallel creation under the same name until the service is stored.
class NameReservation
{
public:
    NameReservation(Poco::FastMutex& mutex, std::set<std::string>& reserved, std::string name)
        : mutex_(mutex), reserved_(reserved), name_(std::move(name))
    {
    }

    // Runs on success as well as on failure. After a success the name is still taken, because the
    // stored entry carries it by then.
    ~NameReservation()
    {
        Poco::FastMutex::ScopedLock lock(mutex_);
        reserved_.erase(name_);
    }

private:
    Poco::FastMutex& mutex_;
    std::set<std::string>& reserved_;
    std::string name_;
};

// The returned creator belongs to the factory's collection and must not be used beyond its life.
// The version is an output and receives the version chosen.
ICreator<Service>& findCreator(ServiceFactory const* factory, std::string const& type,
                               NodeRef const& versionNode, Version& version)
{
    std::shared_ptr<utils::VersionedCollection<ICreator<Service>>> creators;
    if (factory != nullptr) {
        auto const found = factory->creators.find(type);
        if (found != factory->creators.end()) {
            creators = found->second;
        }
    }
    if (!creators || creators->objects.empty()) {
        throw ServiceCreationException("Service type '" + type + "' is not registered.");
    }
    // Without a version node the last creator wins. versions and objects are read as parallel
    // lists, so with 1.0.0 and 1.0.1 registered in that order, 1.0.1 and its creator are taken.
    if (!versionNode.Exists()) {
        version = creators->versions.back();
        return *creators->objects.back();
    }
    version = Serializer<NodeRef>().Deserialize<Version>(versionNode, Mandatory(),
                                                         Throw(true, Poco::Logger::root()));
    return *creators->Get(version);
}

} // namespace

ServiceRepository::ServiceRepository(Poco::Logger& logger) : logger_(logger) {}

ServiceRepository::~ServiceRepository()
{
    // Swapped out under the lock so that shutdown runs unlocked. A service that looks up another
    // one meanwhile gets ServiceNotFoundException instead of a deadlock.
    std::vector<Entry> entries;
    {
        Poco::FastMutex::ScopedLock lock(mutex_);
        entries.swap(entries_);
    }
    // The last one stored goes first: A, B, C shut down as C, B, A. The entries stay in place
    // until this loop ends, so an earlier service still exists while a later one stops.
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        shutdownQuietly(*entry->descriptor);
    }
    // Popped one by one because std::vector does not specify the order in which its own destructor
    // destroys the elements.
    while (!entries.empty()) {
        entries.pop_back();
    }
}

// Swallows whatever the shutdown throws, since it is called from a destructor and from a catch
// block, where a further exception would end the program or replace the original one.
void ServiceRepository::shutdownQuietly(ServiceDescriptor& descriptor) const
{
    try {
        descriptor.shutdown();
    } catch (std::exception const& e) {
        logger_.error("Could not shut down service '" + descriptor.name() +
                      "'. Reason: " + utilh::getWhat(e));
    } catch (...) {
        logger_.error("Could not shut down service '" + descriptor.name() + "'. Reason: unknown exception");
    }
}

void ServiceRepository::addAndInit(INode const& section, ServiceArgs const& args)
{
    for (NodeRef const& node : section.GetNode("Services").GetNodes()) {
        try {
            create(node, args, true);
        } catch (std::exception const& e) {
            std::string const name = node.GetNode("Name").GetValue();
            logger_.error("Could not create service '" + name + "'. Reason: " + utilh::getWhat(e));
        }
    }
}

// Unlike in addAndInit, failures reach the caller, and the service is not marked as configured, so
// serialization leaves it out.
std::weak_ptr<ServiceDescriptor> ServiceRepository::addServiceAndInit(INode const& node,
                                                                      ServiceArgs const& args)
{
    return create(node, args, false);
}

std::weak_ptr<ServiceDescriptor> ServiceRepository::create(INode const& node, ServiceArgs const& args,
                                                           bool configured)
{
    Serializer<NodeRef> const serializer;
    auto const thrower = Throw(true, Poco::Logger::root());
    std::string const type = serializer.Deserialize<std::string>(node.GetNode("Type"), Mandatory(), thrower);
    std::string const name = serializer.Deserialize<std::string>(node.GetNode("Name"), Mandatory(), thrower);
    if (args.streamRepository == nullptr || args.streamTypeRepository == nullptr) {
        throw std::invalid_argument("Service '" + name + "' needs the stream and stream type repositories.");
    }

    {
        // The check and the insertion share one lock. If two threads create "mqtt", the second
        // finds the name in reserved_ while the first is still initialising, or in entries_
        // afterwards.
        Poco::FastMutex::ScopedLock lock(mutex_);
        bool const taken = reserved_.count(name) != 0 ||
                           std::any_of(entries_.begin(), entries_.end(), [&name](Entry const& entry) {
                               return entry.descriptor->name() == name;
                           });
        if (taken) {
            throw ServiceCreationException("Service '" + name + "' already exists.");
        }
        reserved_.insert(name);
    }
    // Made after the check has passed, so a rejected caller cannot release a name that another
    // thread holds.
    NameReservation const reservation(mutex_, reserved_, name);

    Version version;
    ICreator<Service>& creator = findCreator(args.serviceFactory, type, node.GetNode("Version"), version);
    Poco::Logger& serviceLogger = args.logger != nullptr ? *args.logger : logger_;
    // Owned here until the shared pointer with its deleter takes over, so an exception in between
    // deletes the instance.
    std::unique_ptr<Service> created(creator.create(serviceLogger));
    if (!created) {
        throw ServiceCreationException("Service type '" + type + "' gave no instance.");
    }

    args.streamRepository->AddGroup(name);
    std::shared_ptr<StreamGroup> group = args.streamRepository->group(name).lock();
    if (!group) {
        throw ServiceCreationException("The member group of service '" + name + "' could not be made.");
    }
    try {
        ensureServiceStatusStream(*args.streamRepository, *args.streamTypeRepository, type, name);
    } catch (std::exception const& e) {
        logger_.warning("Service '" + name + "' has no status stream. Reason: " + utilh::getWhat(e));
    }

    // The members outlive the service, which may still use them while it is destroyed. The
    // deleter lets go of them at once: the members hold the service weakly, and a deleter lives as
    // long as the last weak handle.
    auto members = std::make_shared<MemberRepository>(name, group);
    std::shared_ptr<Service> service(created.release(), [members](Service* s) mutable {
        delete s;
        members.reset();
    });
    // Bound before the instance is given the members, so that a method called during
    // initialisation can already find its service.
    members->bind(service);
    auto descriptor =
        std::make_shared<ServiceDescriptor>(name, TypeInfo{type, version}, name, members, std::move(service));

    try {
        Service& instance = descriptor->service();
        instance.setStateAccessor(*descriptor);
        instance.preInit(node, args, *members);
        instance.setMembers(*members, *args.streamTypeRepository);
        instance.init(node, args, *members);
    } catch (...) {
        // shutdown is also called on an instance whose initialisation stopped halfway, so a
        // service has to cope with that. The name stays reserved until this teardown is over.
        shutdownQuietly(*descriptor);
        descriptor.reset();
        throw;
    }
    // Set before the entry is stored, so a descriptor found through the repository has already
    // been initialised.
    descriptor->setInitialised(true);

    // This lock is destroyed before the reservation, whose destructor takes the same mutex;
    // declaring them the other way round would deadlock. The entry is also in place by the time
    // the reservation is dropped.
    Poco::FastMutex::ScopedLock lock(mutex_);
    entries_.push_back(Entry{descriptor, configured});
    return descriptor;
}

std::weak_ptr<ServiceDescriptor> ServiceRepository::service(std::string const& name) const
{
    Poco::FastMutex::ScopedLock lock(mutex_);
    for (Entry const& entry : entries_) {
        if (entry.descriptor->name() == name) {
            return entry.descriptor;
        }
    }
    throw ServiceNotFoundException(name);
}

// The result is a snapshot: services may go away once the lock is released, so a handle has to be
// locked and checked before use.
std::vector<std::weak_ptr<ServiceDescriptor>> ServiceRepository::services() const
{
    Poco::FastMutex::ScopedLock lock(mutex_);
    std::vector<std::weak_ptr<ServiceDescriptor>> all;
    all.reserve(entries_.size());
    for (Entry const& entry : entries_) {
        all.push_back(entry.descriptor);
    }
    return all;
}

std::vector<std::weak_ptr<ServiceDescriptor>> ServiceRepository::configuredServices() const
{
    Poco::FastMutex::ScopedLock lock(mutex_);
    std::vector<std::weak_ptr<ServiceDescriptor>> configured;
    for (Entry const& entry : entries_) {
        if (entry.configured) {
            configured.push_back(entry.descriptor);
        }
    }
    return configured;
}

void ServiceRepository::remove(std::string const& name)
{
    // Taken out of the entries under the lock but kept alive here, so that shutdown runs unlocked
    // and comes before destruction. A caller that has locked a handle delays the destruction
    // further.
    std::shared_ptr<ServiceDescriptor> removed;
    {
        Poco::FastMutex::ScopedLock lock(mutex_);
        auto const found = std::find_if(entries_.begin(), entries_.end(), [&name](Entry const& entry) {
            return entry.descriptor->name() == name;
        });
        if (found == entries_.end()) {
            throw ServiceNotFoundException(name);
        }
        removed = found->descriptor;
        entries_.erase(found);
    }
    shutdownQuietly(*removed);
}

namespace core {
namespace serialization {

template <>
void Serializer<NodeRef>::SerializePrivate<ServiceRepository>(NodeRef node,
                                                              ServiceRepository const& repository,
                                                              SerializationResult&) const
{
    NodeRef services = node.AddNode("Services", NodeFlag::Element);
    // Just the services from addAndInit are written. configuredServices locks for itself and
    // returns a copy, so a service removed meanwhile gives an empty handle and no node.
    for (std::weak_ptr<ServiceDescriptor> const& handle : repository.configuredServices()) {
        std::shared_ptr<ServiceDescriptor> const descriptor = handle.lock();
        if (!descriptor) {
            continue;
        }
        NodeRef serviceNode = services.AddNode("Service", NodeFlag::Element);
        try {
            descriptor->serialize(serviceNode);
        } catch (std::exception const& e) {
            throw SerializationException("Could not serialize service '" + descriptor->name() +
                                         "'. Reason: " + utilh::getWhat(e));
        }
    }
}

} // namespace serialization
} // namespace core
} // namespace arvolt
