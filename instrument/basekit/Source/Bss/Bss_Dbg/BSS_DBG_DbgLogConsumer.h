#pragma once

#include "Bss/Bss_Dbg/BSS_DBG_ErrorLevels.h"
#include "Bss/Bss_Tsk/BSS_TSK_Mutex.h"
#include "Bss/Bss_Tsk/BSS_TSK_SysComponentContainer.h"

#include <string>

namespace BSS::DBG {

// Where finished log lines go. The lock serialises a consumer's output. Consumers are components: the
// log manager holds them as its children, so the program's life cycle starts and stops them.
class DbgLogConsumerC : public BSS::TSK::SysComponentContainerC
{
public:
    DbgLogConsumerC() = default;
    ~DbgLogConsumerC() override = default;
    DbgLogConsumerC(const DbgLogConsumerC&) = delete;
    DbgLogConsumerC& operator=(const DbgLogConsumerC&) = delete;

    virtual void write(const char* line, ErrorLevelsT level) = 0;
    virtual std::string getName() const = 0;
    virtual bool isRemovable() = 0;

    TimeStampT isWithTimeStamp() const;
    void setWithTimeStamp(TimeStampT timeStamp);

protected:
    mutable BSS::TSK::MutexC m_oLock;
    TimeStampT m_eTimeStamp = TS_FULL;
};

} // namespace BSS::DBG
