/*
 * Exposes device pairing as a service whose methods each report through a methodResult sample.
 * preInit parses the configuration, init copies it into the live options and prepares the handler,
 * and after that the methods change those options or ask the handler to start, update or cancel a
 * session. The options are shared with the handler's poll thread, so they are written under
 * handler.mutex(). Exceptions from a method's work become a failed result with a code and text.
 * The stream types declared at the end name the entries that this code and the handler look up.
 */
#include "PairDesk.h"

#include <arvolt/service/MemberRepository.h>
#include <arvolt/service/ServiceArgs.h>
#include <arvolt/service/ServiceBundleActivator.h>
#include <arvolt/service/ServiceMethodTable.h>
#include <arvolt/streamcore/BaseType.h>
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeCollectionGroup.h>
#include <arvolt/streamcore/StreamTypeRepository.h>

#include <Poco/Exception.h>
#include <Poco/File.h>

#include <utilh/getWhat.h>

namespace arvolt {

namespace {

utils::Version const typeVersion(1, 0, 0);

// Pushes one sample to the first output. A caller that passed no output, or a null one, gets
// neither a result nor an error.
void writeMethodResult(Method::Outputs const& outputs, bool status, std::uint16_t code,
                       std::string const& message)
{
    if (outputs.empty() || outputs[0] == nullptr) {
        return;
    }
    HistoryStream* const output = outputs[0];
    core::streamcore::Sample sample(output->streamType());
    sample.Set(sample.EntryId("status"), 0, status);
    sample.Set(sample.EntryId("code"), 0, static_cast<unsigned short>(code));
    sample.Set(sample.EntryId("message"), message);
    output->pushNew(sample, CallerId());
}

// False, with the failure written, when the method was called without an input stream: one text
// for no input at all, the other for an empty one.
bool haveInput(Method::Inputs const& inputs, Method::Outputs const& outputs, char const* noInput,
               char const* nullInput)
{
    if (inputs.empty()) {
        writeMethodResult(outputs, false, 0, noInput);
        return false;
    }
    if (inputs[0] == nullptr) {
        writeMethodResult(outputs, false, 0, nullInput);
        return false;
    }
    return true;
}

// Runs one step of the pairing and writes its status as the result, or the failure's code and text
// after the failure's own handling.
template <class Step, class OnFailure>
void writeStepResult(Method::Outputs const& outputs, Step step, OnFailure onFailure)
{
    // onFailure runs before the failed result is pushed, so a caller that sees the failure can
    // rely on the clean-up having been done.
    try {
        int const status = step();
        writeMethodResult(outputs, true, static_cast<std::uint16_t>(status), "");
    } catch (std::exception const& e) {
        onFailure();
        writeMethodResult(outputs, false, PairDeskPrivate::errorCode(e), utilh::getWhat(e));
    }
}

bool isFile(std::string const& path)
{
    // The empty path is ruled out before Poco::File is used, and a Poco error during the lookup
    // counts as no file. A directory gives false too, so it is reported with the same "does not
    // exist" text.
    try {
        return !path.empty() && Poco::File(path).exists() && Poco::File(path).isFile();
    } catch (Poco::Exception const&) {
        return false;
    }
}

} // namespace

// The handler keeps a reference to options, which still hold their defaults here; init fills them.
PairDeskPrivate::PairDeskPrivate(Poco::Logger& logger)
    : Service(logger), configuration(logger), handler(logger, options)
{
}

void PairDeskPrivate::preInit(INode const& node, ServiceArgs const& args)
{
    // Stored first because parse may need the repository to obtain a device id; init passes the
    // same one to the handler.
    streams = args.streamRepository;
    configuration.parse(node, *streams);
}

void PairDeskPrivate::init(INode const&, ServiceArgs const&)
{
    {
        // The options must be in place before handler.init, which reads the polling interval from
        // them.
        Poco::Mutex::ScopedLock guard(handler.mutex());
        options = configuration.getConfigOptions();
    }
    handler.init(*streams);
}

void PairDeskPrivate::shutdown()
{
    handler.cleanUp();
}

std::uint16_t PairDeskPrivate::errorCode(std::exception const& e)
{
    // The handler throws Poco::IOException with the HTTP status as its code, so a start answered
    // with 202 reports 202. Exceptions outside Poco's hierarchy, such as the weak code mismatch,
    // report 0.
    if (auto const* poco = dynamic_cast<Poco::Exception const*>(&e)) {
        return static_cast<std::uint16_t>(poco->code());
    }
    return 0;
}

void PairDeskPrivate::setMembers(MemberRepository& members, StreamTypeRepository const& types)
{
    ServiceMethods<PairDeskPrivate> const methods(members, types, "PairDesk", typeVersion);
    Method::StreamType* const sessionInfo = methods.type("pairingSessionInfo");
    // Each row gives the method name, its input type or nullptr for none, its output type and the
    // member function. The type names must match those in PairDeskStreamTypeManager.
    addMethods(methods, {{"addSecurityContextInfo", "addSecurityContextInfo", "methodResult",
                          &PairDeskPrivate::addSecurityContextInfo},
                         {"startPairing", nullptr, "methodResult", &PairDeskPrivate::startPairing},
                         {"updatePairingSession", "pairingParams", "methodResult",
                          &PairDeskPrivate::updatePairingSession},
                         {"cancelPairing", nullptr, "methodResult", &PairDeskPrivate::cancelPairing}});
    // The handler finds this stream by the service name and this text, and sets the entries of
    // pairingSessionInfo by name, so a rename here must be made there too.
    members.addStream("PairingInfoStream", new HistoryStream(sessionInfo, 1));
}

void PairDeskPrivate::addSecurityContextInfo(Method::StreamGroup&, Method::Inputs const& inputs,
                                             Method::Outputs const& outputs)
{
    if (!haveInput(inputs, outputs, " Input stream cannot be empty for `addSecurityContextInfo`.",
                   "Input stream cannot be empty for`addSecurityContextInfo`.")) {
        return;
    }
    try {
        core::streamcore::Sample const sample = inputs[0]->getLatest();
        onboarding::SecurityContextInfo context;
        {
            // The new values take effect before the files are checked, and a failed check does not
            // bring the old ones back. caPath stays as configured. The copy lets the file checks
            // run without holding the lock.
            Poco::Mutex::ScopedLock guard(handler.mutex());
            options.securityContext.certificatePath = sample.GetString(sample.EntryId("CertificatePath"));
            options.securityContext.privateKeyPath = sample.GetString(sample.EntryId("PrivateKeyPath"));
            options.securityContext.privateKeyPassPhrase =
                sample.GetString(sample.EntryId("PrivateKeyPassPhrase"));
            context = options.securityContext;
        }
        if (!isFile(context.certificatePath)) {
            writeMethodResult(outputs, false, 0,
                              "Certificate file provided for `addSecurityContextInfo` does not exist.");
        } else if (!isFile(context.privateKeyPath)) {
            writeMethodResult(outputs, false, 0,
                              "PrivateKey file provided for `addSecurityContextInfo` does not exist.");
        } else {
            writeMethodResult(outputs, true, 0, "");
        }
    } catch (std::exception const& e) {
        writeMethodResult(outputs, false, errorCode(e), utilh::getWhat(e));
    }
}

void PairDeskPrivate::startPairing(Method::StreamGroup&, Method::Inputs const&,
                                   Method::Outputs const& outputs)
{
    // cleanUp on failure makes sure that no poll timer is left running after a start that did not
    // succeed.
    writeStepResult(
        outputs, [&] { return handler.startPairing(); }, [&] { handler.cleanUp(); });
}

void PairDeskPrivate::updatePairingSession(Method::StreamGroup&, Method::Inputs const& inputs,
                                           Method::Outputs const& outputs)
{
    if (!haveInput(inputs, outputs, " Input stream cannot be empty for `updatePairing`.",
                   "Input stream cannot be empty for `updatePairing`.")) {
        return;
    }
    // Reading the sample is part of the step, so a failure there is reported in the same way as a
    // failed request.
    auto const update = [&] {
        core::streamcore::Sample const sample = inputs[0]->getLatest();
        {
            // The lock must be released before updatePairing: that call waits for a running poll
            // to return, and the poll needs this same lock to finish.
            Poco::Mutex::ScopedLock guard(handler.mutex());
            options.deviceId = sample.GetString(sample.EntryId("DeviceId"));
            options.deviceName = sample.GetString(sample.EntryId("DeviceName"));
            options.weakPairingCode = sample.GetString(sample.EntryId("WeakPairingCode"));
            // The peer's fields hold 32 bits: only the low half of a validity is sent.
            options.weakPairingCodeValidity =
                sample.GetUInt64(sample.EntryId("WeakPairingCodeValidity"), 0) & 0xFFFFFFFFu;
            options.strongPairingCodeValidity =
                sample.GetUInt64(sample.EntryId("StrongPairingCodeValidity"), 0) & 0xFFFFFFFFu;
        }
        return handler.updatePairing();
    };
    writeStepResult(outputs, update, [&] { handler.cleanUp(); });
}

void PairDeskPrivate::cancelPairing(Method::StreamGroup&, Method::Inputs const&,
                                    Method::Outputs const& outputs)
{
    // Nothing is left to clean up on failure, because the handler stops polling before it sends
    // its request.
    writeStepResult(
        outputs, [&] { return handler.cancelPairing(); }, [] {});
}

// Entry names and value types are a contract with the code that fills and reads the samples: the
// result code is UInt16, the validities are UInt64, and the whole of pairingSessionInfo is text,
// so times are passed on as received.
PairDeskStreamTypeManager::PairDeskStreamTypeManager()
    : StreamTypeTableManager({
          {"pairingParams",
           typeVersion,
           {{"DeviceName", BaseType::String},
            {"DeviceId", BaseType::String},
            {"WeakPairingCode", BaseType::String},
            {"WeakPairingCodeValidity", BaseType::UInt64},
            {"StrongPairingCodeValidity", BaseType::UInt64}}},
          {"addSecurityContextInfo", typeVersion,
           textEntries({"CertificatePath", "PrivateKeyPath", "PrivateKeyPassPhrase"})},
          {"pairingSessionInfo", typeVersion,
           textEntries({"createdAt", "strongPairingCodeExpiration", "weakPairingCodeExpiration",
                        "pairingStatus", "strongPairingCode", "weakPairingCode", "deviceName", "deviceDomain",
                        "devicePassword"})},
          {"methodResult",
           typeVersion,
           {{"status", BaseType::Bool}, {"code", BaseType::UInt16}, {"message", BaseType::String}}},
      })
{
}

} // namespace arvolt

ARVOLT_SERVICE_BUNDLE_MANIFEST(arvolt::PairDeskPrivate, arvolt::PairDeskStreamTypeManager,
                               "arvolt::PairDeskBundleActivator")
