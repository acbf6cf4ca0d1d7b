#pragma once

#include <cstddef>
#include <stdexcept>

namespace arvolt {

// Uploads are stopped: "Upload is disabled."
class UploadDisabledException : public std::logic_error
{
public:
    UploadDisabledException();
    ~UploadDisabledException() override;
};

// A block transfer ended before its last block.
class TransferIncompleteException : public std::runtime_error
{
public:
    explicit TransferIncompleteException(std::size_t sent);
    ~TransferIncompleteException() override;
};

} // namespace arvolt
