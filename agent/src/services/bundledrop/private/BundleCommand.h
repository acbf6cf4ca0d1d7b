#pragma once

#include <arvolt/service/ServiceForward.h>

#include <memory>
#include <string>

namespace arvolt {

namespace core {

enum class BundleDeploymentCommand : unsigned { Invalid = 0, Install = 1, Uninstall = 2 };

// The codes written into a report's RetCode.
enum class BundleDeploymentReport : int { Acknowledged = 0, NotAcknowledged = 1, Success = 2, Error = -1 };

class InvalidBundleCommand;
class InstallBundleCommand;
class UninstallBundleCommand;

// Whoever carries commands out; each command calls the overload of its own class.
class IBundleCommandExecutor
{
public:
    virtual void executeCommand(InvalidBundleCommand const& command) = 0;
    virtual void executeCommand(InstallBundleCommand const& command) = 0;
    virtual void executeCommand(UninstallBundleCommand const& command) = 0;
    virtual ~IBundleCommandExecutor();
};

// One command read from a deployment sample.
class BundleCommand
{
public:
    virtual ~BundleCommand();
    virtual void execute(IBundleCommandExecutor& executor) = 0;
    virtual bool isValid() const;

    // Install for code 1, uninstall for 2, otherwise an invalid command.
    static std::unique_ptr<BundleCommand> fromSample(streamcore::Sample const& sample);
    static unsigned obtainCommand(streamcore::Sample const& sample);
    static std::string obtainRequestId(streamcore::Sample const& sample);

    BundleDeploymentCommand command() const { return m_command; }
    std::string const& requestId() const { return m_requestId; }

protected:
    BundleCommand(BundleDeploymentCommand command, streamcore::Sample const& sample);

private:
    BundleDeploymentCommand m_command;
    std::string m_requestId;
};

class InstallBundleCommand : public BundleCommand
{
public:
    explicit InstallBundleCommand(streamcore::Sample const& sample);
    void execute(IBundleCommandExecutor& executor) override;
    bool isValid() const override;
    std::string const& payload() const { return m_payload; }

private:
    std::string m_payload;
};

class UninstallBundleCommand : public BundleCommand
{
public:
    explicit UninstallBundleCommand(streamcore::Sample const& sample);
    void execute(IBundleCommandExecutor& executor) override;
    bool isValid() const override;
    std::string const& name() const { return m_name; }
    std::string const& version() const { return m_version; }

private:
    std::string m_name;
    std::string m_version;
};

class InvalidBundleCommand : public BundleCommand
{
public:
    explicit InvalidBundleCommand(streamcore::Sample const& sample);
    void execute(IBundleCommandExecutor& executor) override;
};

} // namespace core
} // namespace arvolt
