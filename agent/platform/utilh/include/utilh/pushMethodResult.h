#pragma once

#include <arvolt/service/ParamViewCollection.h>
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>

#include <exception>
#include <string>

namespace utilh {

// Writes one member-method result sample {Status, ErrorMessage} into the stream (its type is
// arvolt::methodResultType's). Header-only: only bundles that link streamcore and the service
// library include it.
inline void pushMethodResult(arvolt::HistoryStream& out, bool status, std::string const& message,
                             arvolt::CallerId const& caller = arvolt::CallerId())
{
    arvolt::core::streamcore::Sample result(out.streamType());
    result.Set(result.EntryId("Status"), 0, status);
    result.Set(result.EntryId("ErrorMessage"), message);
    out.pushNew(result, caller);
}

// The same into the first output stream, when the call names one. Returns whether a sample was
// written.
inline bool pushMethodResult(arvolt::ParamViewCollection<arvolt::HistoryStream> const& outputs, bool status,
                             std::string const& message, arvolt::CallerId const& caller = arvolt::CallerId())
{
    if (outputs.empty() || outputs[0] == nullptr) {
        return false;
    }
    pushMethodResult(*outputs[0], status, message, caller);
    return true;
}

// What became of a member method's work that runMethod ran.
struct MethodRun
{
    bool failed = false;
    // Whether a result sample was written.
    bool told = false;
    // The text of what the work threw.
    std::string failure;
};

// Runs the work of a member method and writes its result into the first output stream, when the
// call names one: "Success", or the text of what the work threw.
template <class Work>
MethodRun runMethod(arvolt::ParamViewCollection<arvolt::HistoryStream> const& outputs, Work const& work)
{
    MethodRun run;
    try {
        work();
        run.told = pushMethodResult(outputs, true, "Success");
    } catch (std::exception const& e) {
        run.failed = true;
        run.failure = e.what();
        run.told = pushMethodResult(outputs, false, run.failure);
    }
    return run;
}

} // namespace utilh
