/*
 * Turns one status report into a stream sample: it creates a sample of the stream's own type,
 * fills its entries by name and pushes it.
 */
#include "TransferStatus.h"

#include "Keys.h"

#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/IStream.h>
#include <arvolt/streamcore/Sample.h>

namespace file_transfer {

TransferStatus::~TransferStatus() = default;

void TransferStatus::init(arvolt::IStream* statusStream)
{
    // The stream is borrowed: it is not deleted here and must outlive later reports.
    statusStream_ = statusStream;
}

void TransferStatus::setRequestStatus(std::string const& filePath, std::string const& alternativeName,
                                      std::string const& projectId, int status, std::string const& message)
{
    if (statusStream_ == nullptr) {
        return;
    }
    // The type comes from the stream, so it has to offer the entry names used below.
    arvolt::core::streamcore::Sample sample(statusStream_->streamType());
    sample.Set(sample.EntryId(keys::filePath), filePath);
    sample.Set(sample.EntryId(keys::fileAlternativeName), alternativeName);
    sample.Set(sample.EntryId(keys::projectId), projectId);
    sample.Set(sample.EntryId(keys::status), 0, static_cast<std::int32_t>(status));
    sample.Set(sample.EntryId(keys::message), message);
    statusStream_->pushNew(sample, arvolt::CallerId());
}

} // namespace file_transfer
