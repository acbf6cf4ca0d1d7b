#include "BundleCommand.h"

#include <arvolt/streamcore/Sample.h>

namespace arvolt {
namespace core {

namespace {

std::string text(streamcore::Sample const& sample, char const* entry)
{
    return sample.GetString(sample.EntryId(entry));
}

} // namespace

IBundleCommandExecutor::~IBundleCommandExecutor() = default;

BundleCommand::BundleCommand(BundleDeploymentCommand command, streamcore::Sample const& sample)
    : m_command(command), m_requestId(obtainRequestId(sample))
{
}

BundleCommand::~BundleCommand() = default;

bool BundleCommand::isValid() const
{
    return false;
}

std::unique_ptr<BundleCommand> BundleCommand::fromSample(streamcore::Sample const& sample)
{
    switch (obtainCommand(sample)) {
    case 1:
        return std::make_unique<InstallBundleCommand>(sample);
    case 2:
        return std::make_unique<UninstallBundleCommand>(sample);
    default:
        return std::make_unique<InvalidBundleCommand>(sample);
    }
}

unsigned BundleCommand::obtainCommand(streamcore::Sample const& sample)
{
    return sample.GetUInt32(sample.EntryId("Command"), 0);
}

std::string BundleCommand::obtainRequestId(streamcore::Sample const& sample)
{
    return text(sample, "Id");
}

InstallBundleCommand::InstallBundleCommand(streamcore::Sample const& sample)
    : BundleCommand(BundleDeploymentCommand::Install, sample), m_payload(text(sample, "Payload"))
{
}

void InstallBundleCommand::execute(IBundleCommandExecutor& executor)
{
    executor.executeCommand(*this);
}

bool InstallBundleCommand::isValid() const
{
    return true;
}

UninstallBundleCommand::UninstallBundleCommand(streamcore::Sample const& sample)
    : BundleCommand(BundleDeploymentCommand::Uninstall, sample), m_name(text(sample, "Name")),
      m_version(text(sample, "Version"))
{
}

void UninstallBundleCommand::execute(IBundleCommandExecutor& executor)
{
    executor.executeCommand(*this);
}

bool UninstallBundleCommand::isValid() const
{
    return true;
}

InvalidBundleCommand::InvalidBundleCommand(streamcore::Sample const& sample)
    : BundleCommand(BundleDeploymentCommand::Invalid, sample)
{
}

void InvalidBundleCommand::execute(IBundleCommandExecutor& executor)
{
    executor.executeCommand(*this);
}

} // namespace core
} // namespace arvolt
