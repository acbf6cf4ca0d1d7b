#pragma once

#include "reflect/Reflect.h"

#include <arvolt/service/ServiceForward.h>
#include <arvolt/utils/BaseException.h>

#include <Poco/Timestamp.h>

#include <string>

namespace arvolt {

class IConfigStore;

// An update of the configuration file failed.
class GlobalConfigWriterUpdateException : public BaseException
{
public:
    explicit GlobalConfigWriterUpdateException(std::string const& text);
    ~GlobalConfigWriterUpdateException() override;
};

// Writes the text of the latest sample of a source stream into a store, once per sample.
class GlobalConfigWriter
{
public:
    // std::invalid_argument when the stream's type has no String entry of that name.
    GlobalConfigWriter(IConfigStore& store, HistoryStream& stream, std::string const& contentEntry,
                       Reflect const& reflect);

    // Refreshes the built-in stream, then writes the source's latest text unless it was taken
    // already (or `force`); false when nothing was written.
    bool Update(bool force);

private:
    IConfigStore& store_;
    HistoryStream& stream_;
    Poco::Timestamp lastTaken_;
    std::string contentEntry_;
    Reflect reflect_;
};

} // namespace arvolt
