#pragma once

#include "Bss/Bss_Tsk/BSS_TSK_NodeList.h"

namespace BSS::BIO {

// Takes the bytes a reader received, in the receiving thread. Leaves its reader when destroyed.
class ReadConsumerC : public BSS::TSK::NodeC
{
public:
    virtual void procReadData(const unsigned char* data, unsigned short length) = 0;
    virtual void reset() {}
};

} // namespace BSS::BIO
