#pragma once

#include "Bss/Bss_Tsk/BSS_TSK_MsgObject.h"
#include "Bss/Bss_Tsk/BSS_TSK_Param0.h"

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

namespace BSS::TSK {

// A command object that a command queue runs on its worker.
class CommandC
{
public:
    virtual ~CommandC() = default;
    virtual void execute(Param0T param, int p1, int p2, const boost::shared_ptr<MsgObjectI>& msg) = 0;
};

// A command owned by shared pointers and posted by weak pointer: destroyed before its turn, it is skipped.
class SmartCommandC : public CommandC, public boost::enable_shared_from_this<SmartCommandC>
{
};

} // namespace BSS::TSK
