#pragma once

#include <arvolt/service/ParamViewCollection.h>
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>

#include <string>

namespace utilh {

// Writes one member-method result sample {Status, ErrorMessage} into the first output stream,
// when the call names one. Header-only: only bundles that link streamcore and the service
// library include it. Returns whether a sample was written.
inline bool pushMethodResult(arvolt::ParamViewCollection<arvolt::HistoryStream> const& outputs, bool status,
                             std::string const& message)
{
    if (outputs.empty() || outputs[0] == nullptr) {
        return false;
    }
    arvolt::HistoryStream& out = *outputs[0];
    arvolt::core::streamcore::Sample result(out.streamType());
    result.Set(result.EntryId("Status"), 0, status);
    result.Set(result.EntryId("ErrorMessage"), message);
    out.pushNew(result, arvolt::CallerId());
    return true;
}

} // namespace utilh
