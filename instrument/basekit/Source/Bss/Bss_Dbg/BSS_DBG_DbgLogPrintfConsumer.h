#pragma once

#include "Bss/Bss_Dbg/BSS_DBG_DbgLogConsumer.h"

namespace BSS::DBG {

// Writes lines unchanged to standard output (rule target "printf").
class DbgLogPrintfConsumerC : public DbgLogConsumerC
{
public:
    explicit DbgLogPrintfConsumerC(TimeStampT timeStamp);

    void write(const char* line, ErrorLevelsT level) override;
    std::string getName() const override { return "printf"; }
    bool isRemovable() override { return false; }
};

} // namespace BSS::DBG
