/*
 * Offers a service method that writes the global configuration into a file. Initialisation reads
 * the settings, picks the source stream, checks the target path and builds a writer from them;
 * each later call of the method asks that writer for an update. Both sides meet at the writer,
 * which is replaced and used under one mutex.
 */
#include "SetupScribe.h"
#include "ConfigStore.h"
#include "GlobalConfigWriter.h"
#include "reflect/Reflect.h"

#include <arvolt/serialization/ErrorHandlers.h>
#include <arvolt/serialization/NodeRef.h>
#include <arvolt/serialization/Rules.h>
#include <arvolt/serialization/Serializer.h>
#include <arvolt/service/ConfigurationReads.h>
#include <arvolt/service/ForwardingServiceImpl.h>
#include <arvolt/service/MemberRepository.h>
#include <arvolt/service/NativeMethod.h>
#include <arvolt/service/ServiceArgs.h>
#include <arvolt/service/ServiceBundleActivator.h>
#include <arvolt/service/StreamTypeManager.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/StreamRepository.h>

#include <Poco/Exception.h>
#include <Poco/Logger.h>
#include <Poco/Mutex.h>

namespace arvolt {

using namespace configreads;

class SetupScribePrivate
{
public:
    explicit SetupScribePrivate(Poco::Logger& logger) : serviceLogger(logger) {}

    void init(Service::INode const& node, ServiceArgs const& args)
    {
        NodeRef const config(node);
        Poco::Logger& logger = args.logger != nullptr ? *args.logger : serviceLogger;
        // The one setting without a fallback: if it is absent, initialisation ends here with an
        // exception.
        filePath =
            serializer().Deserialize<std::string>(config["FilePath"], Mandatory(), Throw(true, logger));
        globalConfigStream = serializer().Deserialize<std::string>(config["GlobalConfigStream"]);
        // Falls back to the entry name "Content" when the setting is absent.
        globalConfigContentEntry =
            serializer().Deserialize<std::string>(config["GlobalConfigContentEntry"], Mandatory(),
                                                  StandardValueErrorHandler<std::string>("Content"));

        Reflect const reflect(args.streamTypeRepository, args.streamRepository, args.bundleRepository,
                              args.serviceRepository, args.logger);
        // An empty stream name selects the built-in stream, for which the writer stores the real
        // values in place of the masked text shown there.
        HistoryStream& source = globalConfigStream.empty()
                                    ? reflect.builtInStream()
                                    : args.streamRepository->get<HistoryStream>(globalConfigStream);
        // Whatever the store throws is turned into the one exception type that updates also use,
        // with the fuller Poco text where there is one.
        try {
            store.setFilePath(filePath);
        } catch (Poco::Exception const& e) {
            throw GlobalConfigWriterUpdateException("Could not create config store. Reason: " +
                                                    e.displayText());
        } catch (std::exception const& e) {
            throw GlobalConfigWriterUpdateException(std::string("Could not create config store. Reason: ") +
                                                    e.what());
        }
        // Built before the lock is taken, so calls of the method are not held up meanwhile. If the
        // source lacks a matching String entry, this throws and the member writer stays as it was.
        std::unique_ptr<GlobalConfigWriter> next(
            new GlobalConfigWriter(store, source, globalConfigContentEntry, reflect));
        Poco::Mutex::ScopedLock lock(mutex);
        // The former writer is destroyed here, under the lock, so a call still using it has
        // finished first.
        writer = std::move(next);
    }

    Poco::Logger& serviceLogger;
    // The writer keeps a reference to this store, so it has to be declared before the writer and
    // thus be destroyed after it.
    FileConfigStore store;
    std::unique_ptr<GlobalConfigWriter> writer;
    std::string filePath;
    std::string globalConfigStream;
    std::string globalConfigContentEntry;
    Poco::Mutex mutex;
};

// Instantiates the template here, where SetupScribePrivate is a complete type.
template class ForwardingService<SetupScribePrivate>;

void SetupScribe::setMembers(MemberRepository& members, StreamTypeRepository const&)
{
    // Both spellings call the same method, so workflows or clients may use either.
    for (char const* name : {"WriteGlobalConfig", "writeGlobalConfig"}) {
        addNativeMethod<SetupScribe>(members, name, nullptr, nullptr, &SetupScribe::writeGlobalConfig);
    }
}

void SetupScribe::writeGlobalConfig(Method::StreamGroup&, Method::Inputs const&, Method::Outputs const&)
{
    // Held during the whole update, which also guards the writer's time stamp when several callers
    // arrive at once. An exception from the update releases the lock and goes on to the caller.
    Poco::Mutex::ScopedLock lock(d->mutex);
    // Before a successful initialisation there is no writer, and the call does nothing. Without
    // force, a sample that was already taken is not written again.
    if (d->writer) {
        d->writer->Update(false);
    }
}

} // namespace arvolt

ARVOLT_SERVICE_BUNDLE_MANIFEST(arvolt::SetupScribe, arvolt::StreamTypeManager,
                               "arvolt::SetupScribeBundleActivator")
