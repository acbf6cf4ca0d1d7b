#pragma once

namespace arvolt {

// Work a task descriptor runs on its worker thread.
class ITask
{
public:
    virtual ~ITask() = default;
    virtual void run() = 0;
    // Called once when the descriptor lets the task go.
    virtual void finalize() {}
};

} // namespace arvolt
