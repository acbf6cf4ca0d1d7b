#pragma once

#include <arvolt/service/ServiceForward.h>

#include <string>

namespace file_transfer {

// Writes the status samples of transfers into the status stream.
class TransferStatus
{
public:
    virtual ~TransferStatus();

    void init(arvolt::IStream* statusStream);
    // Nothing happens before init.
    virtual void setRequestStatus(std::string const& filePath, std::string const& alternativeName,
                                  std::string const& projectId, int status, std::string const& message);

private:
    arvolt::IStream* statusStream_ = nullptr;
};

} // namespace file_transfer
