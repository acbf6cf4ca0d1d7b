/*
 * Forwards the agent's public calls to one ArvoltPrivate object, which keeps the state, and checks
 * some raw pointers before using them. The three initialisers end in the same startUp call and
 * differ only in where parameters and configuration come from. Status changes flow back: the
 * private statusEvent calls OnStatusChanged, which raises the public event.
 */
#include "ArvoltPrivate.h"

#include <Poco/Delegate.h>
#include <Poco/Exception.h>

namespace arvolt {
namespace core {

Arvolt::Arvolt() : d(new ArvoltPrivate)
{
    d->statusEvent += Poco::delegate(this, &Arvolt::OnStatusChanged);
}

// Unsubscribing first keeps the shutdown in ArvoltPrivate's destructor from reaching the public
// event.
Arvolt::~Arvolt()
{
    try {
        d->statusEvent -= Poco::delegate(this, &Arvolt::OnStatusChanged);
    } catch (...) {
    }
}

void Arvolt::Init(char const* iniPath, unsigned iniPathSize)
{
    if (iniPath == nullptr) {
        throw ArvoltInitException("Arvolt::Init: iniPath pointer must not be null!");
    }
    if (iniPathSize == 0) {
        throw ArvoltInitException("Arvolt::Init: iniPathSize must not be 0!");
    }
    // Null configuration text makes startUp load the file named by the parameters'
    // globalConfigFile.
    d->startUp(arvoltInitParamsFactory(iniPath, iniPathSize), nullptr, 0);
}

void Arvolt::Init(ArvoltInitParams const& params)
{
    d->startUp(params, nullptr, 0);
}

void Arvolt::init(char const* xml, unsigned xmlSize)
{
    // The one text serves twice: its Bootstrap section gives the parameters, and the whole of it
    // is then loaded as the configuration, so globalConfigFile is not read.
    ArvoltInitParams const params = arvoltInitParamsFactoryFromString(xml, xmlSize);
    d->startUp(params, xml, xmlSize);
}

void Arvolt::Shutdown()
{
    d->shutdown();
}

ArvoltState Arvolt::GetState() const
{
    return d->state();
}

streamcore::StreamTypeRepository* Arvolt::GetStreamTypeRepo()
{
    return d->streamTypeRepository();
}

streamcore::StreamRepository* Arvolt::GetStreamRepo()
{
    return d->streamRepository();
}

ServiceRepository* Arvolt::GetServiceRepo()
{
    return d->serviceRepository();
}

BundleRepository* Arvolt::GetBundleRepo()
{
    return d->bundleRepository();
}

ServiceFactory* Arvolt::GetServiceFactory()
{
    return d->serviceFactory();
}

Poco::Logger* Arvolt::GetLogger()
{
    return d->logger();
}

HistoryStream* Arvolt::clientInfoStream() const
{
    return d->clientInfoStream();
}

void Arvolt::addPlaceholderValuePair(char const* key, unsigned keySize, char const* value, unsigned valueSize)
{
    if (key == nullptr || keySize == 0) {
        throw Poco::InvalidArgumentException("Invalid placeholder : key pointer is null");
    }
    if (value == nullptr || valueSize == 0) {
        throw Poco::InvalidArgumentException("Invalid placeholder : value pointer is null");
    }
    std::string const keyText(key, keySize);
    if (keyText.front() != '{' || keyText.back() != '}') {
        throw Poco::InvalidArgumentException(
            "Invalid placeholder: placeholder should startwith '{' and end with '}'");
    }
    d->addPlaceholderValuePair(keyText, std::string(value, valueSize));
}

Poco::BasicEvent<int>& Arvolt::StatusChanged()
{
    return d->publicStatusEvent;
}

void Arvolt::OnStatusChanged(void const*, ArvoltState& state)
{
    // The event hands its argument on by non-const reference, so subscribers get this local copy
    // and cannot alter the agent's state.
    int value = static_cast<int>(state);
    d->publicStatusEvent.notify(this, value);
}

} // namespace core
} // namespace arvolt
