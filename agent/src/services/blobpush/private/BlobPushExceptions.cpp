/*
 * Builds the messages of two upload failures; the incomplete transfer's text includes the number
 * of blocks sent, as in "Blob transfer incomplete. 3 chunks uploaded."
 */
#include "BlobPushExceptions.h"

#include <string>

namespace arvolt {

UploadDisabledException::UploadDisabledException() : std::logic_error("Upload is disabled.") {}

UploadDisabledException::~UploadDisabledException() = default;

TransferIncompleteException::TransferIncompleteException(std::size_t sent)
    : std::runtime_error("Blob transfer incomplete. " + std::to_string(sent) + " chunks uploaded.")
{
}

TransferIncompleteException::~TransferIncompleteException() = default;

} // namespace arvolt
