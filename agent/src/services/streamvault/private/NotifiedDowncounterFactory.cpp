#include "NotifiedDowncounterFactory.h"

#include "NotifiedDowncounter.h"
#include "StreamStorage.h"
#include "ThrottledStreamStorage.h"

#include <Poco/NumberParser.h>

#include <stdexcept>

namespace arvolt {

NotifiedDowncounterFactory::NotifiedDowncounterFactory(Poco::Logger&, std::string const& name,
                                                       std::string const& initial,
                                                       std::string const& streamClass)
    : name_(name), initial_(initial), streamClass_(streamClass)
{
    checkParams();
}

NotifiedDowncounterFactory::NotifiedDowncounterFactory(Poco::Logger& logger,
                                                       core::serialization::NodeRef node)
    : NotifiedDowncounterFactory(logger, node.GetNode("Name").GetValue(), node.GetNode("Initial").GetValue(),
                                 node.GetNode("StreamClass").GetValue())
{
}

void NotifiedDowncounterFactory::checkParams() const
{
    if (!streamClass_.empty() && streamClass_ != "HistoryStream" && streamClass_ != "IStream")
        throw std::invalid_argument("`StreamClass` of `Downcounter` can be: `HistoryStream`, `IStream` or "
                                    "empty -- defaults to `IStream`");
}

BufferedStreamStats* NotifiedDowncounterFactory::create(std::weak_ptr<StreamStorage> storage) const
{
    if (initial_ != "current")
        return new NotifiedDowncounter(name_, Poco::NumberParser::parseUnsigned64(initial_, ','),
                                       streamClass_);
    std::shared_ptr<StreamStorage> locked = storage.lock();
    if (!locked)
        throw std::runtime_error("BufferedStreamStats cannot access StreamStorage");
    // A spent throttle budget reads as 0 waiting records; count what waits beneath it.
    if (auto* throttled = dynamic_cast<ThrottledStreamStorage*>(locked.get()))
        locked = throttled->inner();
    return new NotifiedDowncounter(name_, locked->recordsCountIncoming(), streamClass_);
}

std::string const& NotifiedDowncounterFactory::name() const
{
    return name_;
}

} // namespace arvolt
