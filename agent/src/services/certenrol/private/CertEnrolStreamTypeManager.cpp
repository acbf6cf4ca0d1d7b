/*
 * Declares the input type of "AddTrigger", two strings, and its result type, both under the
 * version the service looks up.
 */
#include "CertEnrolStreamTypeManager.h"

namespace arvolt {

namespace {

utils::Version const typeVersion(1, 0, 0);

} // namespace

CertEnrolStreamTypeManager::CertEnrolStreamTypeManager()
    : StreamTypeTableManager({
          {"AddTrigger", typeVersion, {{"Stream", BaseType::String}, {"Rule", BaseType::String}}},
          methodResultType("AddTriggerResult", typeVersion),
      })
{
}

} // namespace arvolt
