/*
 * Creates or re-initialises a named service instance from XML text and turns every standard
 * exception on the way into a callback and a false result.
 */
#include "ChildService.h"

#include <arvolt/serialization/XmlArchive.h>
#include <arvolt/service/ServiceDescriptor.h>
#include <arvolt/service/ServiceExceptions.h>
#include <arvolt/service/ServiceRepository.h>

#include <sstream>

namespace arvolt {

ServiceArgs childArgs(ServiceArgs const& args, Poco::Logger& logger)
{
    return {{},
            args.streamRepository,
            args.streamTypeRepository,
            args.bundleRepository,
            args.serviceRepository,
            args.serviceFactory,
            &logger};
}

bool startChildService(std::string const& configuration, std::string const& instanceName,
                       ServiceArgs const& args, std::function<void(std::exception const&)> const& failed)
{
    try {
        std::istringstream text(configuration);
        core::serialization::XmlArchive archive(text);
        std::shared_ptr<ServiceDescriptor> running;
        // This inner try covers the lookup alone. A ServiceNotFoundException thrown by the init
        // further down therefore counts as a failure and does not create a second instance.
        try {
            running = args.serviceRepository->service(instanceName).lock();
        } catch (ServiceNotFoundException const&) {
            // An exception thrown here, inside the handler, still reaches the outer catch and so
            // `failed`.
            args.serviceRepository->addServiceAndInit(archive.GetRoot(), args);
            return true;
        }
        if (!running) {
            return false;
        }
        running->init(archive.GetRoot(), args);
        return true;
    } catch (std::exception const& e) {
        failed(e);
        return false;
    }
}

} // namespace arvolt
