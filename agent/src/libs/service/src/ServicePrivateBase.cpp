/*
 * Takes the stream repository out of the init arguments and, given a type and name, sets up the
 * status helper with it.
 */
#include <arvolt/service/ServicePrivateBase.h>

#include <arvolt/service/ServiceArgs.h>

namespace arvolt {

ServicePrivateBase::ServicePrivateBase(Poco::Logger& logger) : logger_(logger) {}

ServicePrivateBase::~ServicePrivateBase() = default;

void ServicePrivateBase::takeStreams(ServiceArgs const& args)
{
    streams_ = args.streamRepository;
}

void ServicePrivateBase::takeStreams(ServiceArgs const& args, std::string const& type,
                                     std::string const& name)
{
    // Must come first: the next line dereferences the pointer it sets.
    takeStreams(args);
    status_.init(*streams_, type, name);
}

} // namespace arvolt
