#pragma once

#include "Configuration.h"
#include "FileUploader.h"
#include "TransferStatus.h"

#include <arvolt/service/Method.h>
#include <arvolt/service/Service.h>
#include <arvolt/service/ServiceForward.h>
#include <arvolt/service/ServiceStatusHelper.h>
#include <arvolt/service/StreamTypeTable.h>

#include <Poco/AtomicCounter.h>
#include <Poco/Semaphore.h>
#include <Poco/Util/Timer.h>

#include <string>

namespace arvolt {

// Uploads the files named on its request stream and reports their course on its status stream; the
// members "start" and "stop" resume and suspend uploading.
class BlobPushPrivate : public Service
{
public:
    explicit BlobPushPrivate(Poco::Logger& logger);

    void setMembers(MemberRepository& members, StreamTypeRepository const& types) override;
    void preInit(INode const& node, ServiceArgs const& args) override;
    void init(INode const& node, ServiceArgs const& args) override;
    void shutdown() override;
    void serialize(INode& node) const override;

    void start(Method::StreamGroup& group, Method::Inputs const& inputs, Method::Outputs const& outputs);
    void stopMember(Method::StreamGroup& group, Method::Inputs const& inputs, Method::Outputs const& outputs);

    // One transfer with its status samples; failures other than a missing file reach the caller
    // after the retry wait.
    void uploadFile(std::string const& projectId, std::string const& filePath,
                    std::string const& alternativeName);
    void onStreamChanged(core::streamcore::SubscriptionArgs& args);
    void startRetryInterval();
    void onElapsed(Poco::Util::TimerTask& task);
    void stop();

private:
    // BasicAuth over plain HTTP sends the password readable on the way: said once, at init.
    void warnOfCleartextPassword() const;

    file_transfer::Configuration configuration_;
    file_transfer::ConfigOptions const* options_ = nullptr;
    ServiceStatusHelper statusHelper_;
    Poco::AtomicCounter uploadsEnabled_;
    file_transfer::TransferStatus transferStatus_;
    file_transfer::FileUploader uploader_;
    Poco::Util::Timer retryTimer_;
    Poco::Semaphore retrySemaphore_;
};

// "BlobPush.RequestType" and "BlobPush.RequestStatusType", both 1.0.0.
class BlobPushStreamTypeManager : public StreamTypeTableManager
{
public:
    BlobPushStreamTypeManager();
};

} // namespace arvolt
