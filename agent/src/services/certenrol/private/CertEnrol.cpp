/*
 * Connects the enrolment service to the host: it registers the member "AddTrigger", turns a call
 * of it into a subscription, and exports the service in a bundle manifest. The work itself is
 * passed to CertEnrolPrivate through d.
 */
#include "CertEnrol.h"

#include "CertEnrolPrivate.h"
#include "CertEnrolStreamTypeManager.h"

#include <arvolt/service/ForwardingServiceImpl.h>
#include <arvolt/service/MemberRepository.h>
#include <arvolt/service/NativeMethod.h>
#include <arvolt/service/ServiceBundleActivator.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>

#include <utilh/pushMethodResult.h>

#include <Poco/Format.h>
#include <Poco/Logger.h>

#include <stdexcept>

namespace arvolt {

namespace {

// Used to look up both types of the member; it has to equal the version under which the bundle's
// type manager declares them.
utils::Version const typeVersion(1, 0, 0);

} // namespace

// Instantiated here, where CertEnrolPrivate is a complete type; the class header only declares it.
template class ForwardingService<CertEnrolPrivate>;

void CertEnrol::setMembers(MemberRepository& members, StreamTypeRepository const& types)
{
    addNativeMethod<CertEnrol>(members, "AddTrigger", types.Get("CertEnrol.AddTrigger").Get(typeVersion),
                               types.Get("CertEnrol.AddTriggerResult").Get(typeVersion),
                               &CertEnrol::addTrigger);
}

void CertEnrol::addTrigger(Method::StreamGroup&, Method::Inputs const& inputs, Method::Outputs const& outputs)
{
    utilh::MethodRun const run = utilh::runMethod(outputs, [&] {
        // Without an input there is nothing to subscribe: answering success would be a lie.
        if (inputs.empty() || inputs[0] == nullptr) {
            throw std::invalid_argument("AddTrigger: no input stream");
        }
        // Only the latest sample of the first input is used. The entry names must match those
        // declared for the type "AddTrigger".
        core::streamcore::Sample const trigger = inputs[0]->getLatest();
        d->subscribe(trigger.GetString(trigger.EntryId("Stream")),
                     trigger.GetString(trigger.EntryId("Rule")));
    });
    // Exceptions from the lambda, including those of subscribe, arrive here as run.failure; the
    // log entry needs both flags.
    if (run.failed && run.told) {
        d->logger().critical(Poco::format("\"AddTrigger\" invocation failed: %s", run.failure));
    }
}

} // namespace arvolt

ARVOLT_SERVICE_BUNDLE_MANIFEST(arvolt::CertEnrol, arvolt::CertEnrolStreamTypeManager,
                               "arvolt::CertEnrolBundleActivator")
