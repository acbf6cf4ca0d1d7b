#pragma once

namespace arvolt {
namespace core {

// The agent version: bundles must match its major.minor, and ClientInfo reports it.
constexpr char const* agentVersion = "2.7.1.77009f538";

// Build settings.
constexpr char const* agentVendor = ARVOLT_VENDOR;
constexpr char const* agentCopyright = ARVOLT_COPYRIGHT;

} // namespace core
} // namespace arvolt
