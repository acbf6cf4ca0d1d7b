/*
 * Counts the users of the "http" stream factory under one mutex, so that concurrent instances
 * neither register it twice nor remove it while another still needs it. Each acquire needs one
 * release, whatever acquire returned.
 */
#include "SchemeRegistration.h"

#include <Poco/Net/HTTPStreamFactory.h>
#include <Poco/URIStreamOpener.h>

#include <mutex>

namespace arvolt {

namespace {

std::mutex registrationMutex;
int users = 0;
bool ours = false;

} // namespace

bool SchemeRegistration::acquire()
{
    std::lock_guard<std::mutex> lock(registrationMutex);
    bool registered = false;
    // Registering a scheme that is already there throws in Poco, hence the question first. The
    // opener owns the factory it is given.
    if (users == 0 && !Poco::URIStreamOpener::defaultOpener().supportsScheme("http")) {
        Poco::URIStreamOpener::defaultOpener().registerStreamFactory("http",
                                                                     new Poco::Net::HTTPStreamFactory);
        ours = true;
        registered = true;
    }
    ++users;
    return registered;
}

void SchemeRegistration::release()
{
    std::lock_guard<std::mutex> lock(registrationMutex);
    // A release without an acquire changes nothing, so the count cannot go negative.
    if (users == 0) {
        return;
    }
    if (--users == 0 && ours) {
        Poco::URIStreamOpener::defaultOpener().unregisterStreamFactory("http");
        ours = false;
    }
}

} // namespace arvolt
