#pragma once

#include "Bss/Bss_Tsk/BSS_TSK_Command.h"

#include <vector>

// A command that keeps the value of its Param0T and the two integers of every call.
class RecordingCommand : public BSS::TSK::SmartCommandC
{
public:
    void execute(BSS::TSK::Param0T param, int p1, int p2,
                 const boost::shared_ptr<BSS::TSK::MsgObjectI>&) override
    {
        calls.push_back({param.value, p1, p2});
    }
    std::vector<std::vector<int>> calls;
};
