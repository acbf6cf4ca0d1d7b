#pragma once

namespace BSS::TSK {

class SysComponentC;
class SysComponentContainerC;
class TaskC;

// Walks a component tree: containers are entered and left, tasks and plain components visited.
class SysComponentVisitorC
{
public:
    virtual ~SysComponentVisitorC() = default;

    virtual void visitSysComponent(const SysComponentC& component) = 0;
    virtual void visitSysComponentContainer(const SysComponentContainerC& container);
    virtual void leaveSysComponentContainer(const SysComponentContainerC& container);
    virtual void visitTask(const TaskC& task);
};

} // namespace BSS::TSK
