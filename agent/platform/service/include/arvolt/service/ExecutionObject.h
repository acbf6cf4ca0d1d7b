#pragma once

#include <arvolt/service/ParamViewCollection.h>

#include <memory>
#include <string>

namespace arvolt {

class HistoryStream;

namespace detail {
struct ServiceMembers;
}

// One call of a service method being put together: the parameters are appended in order, then
// synchronously() runs it. The streams are not owned and must outlive the call.
class ExecutionObject
{
public:
    ExecutionObject(std::weak_ptr<detail::ServiceMembers> members, std::string instanceName,
                    std::string methodName);

    ExecutionObject& withInputParam(HistoryStream const& stream);
    ExecutionObject& withOutputParam(HistoryStream& stream);
    ExecutionObject& withInputParams(ParamViewCollection<HistoryStream const> const& streams);
    ExecutionObject& withOutputParams(ParamViewCollection<HistoryStream> const& streams);

    // Runs the method on the calling thread with the instance's member group, keeping the instance
    // alive meanwhile. Of the methods of that name the first whose parameter types fit is taken,
    // otherwise the first one. ServiceNotFoundException when the instance is gone; the method's own
    // exceptions reach the caller unchanged.
    void synchronously();

private:
    std::weak_ptr<detail::ServiceMembers> members_;
    std::string instanceName_;
    std::string methodName_;
    ParamViewCollection<HistoryStream const> inputs_;
    ParamViewCollection<HistoryStream> outputs_;
};

} // namespace arvolt
