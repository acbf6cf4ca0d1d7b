#pragma once

namespace arvolt {

// The keys several services' nodes share: the service's own name and type, and those of a security
// context. A bundle's own list of keys takes them with `using namespace configkeys;`.
namespace configkeys {

char const* const name = "Name";
char const* const type = "Type";
char const* const securityContext = "SecurityContext";
char const* const securityClass = "Class";
char const* const certificationAuthorityPath = "CertificationAuthorityPath";
char const* const certificatePath = "CertificatePath";
char const* const privateKeyPath = "PrivateKeyPath";
char const* const privateKeyPassword = "PrivateKeyPassword";

} // namespace configkeys
} // namespace arvolt
