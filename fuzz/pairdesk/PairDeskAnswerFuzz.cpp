// Answers of the pairing-session service arrive from the network: every field the service reads must
// come out as text or throw, never crash.
#include "PairingProcessHandler.h"

#include <cstdint>
#include <exception>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string const body(reinterpret_cast<char const*>(data), size);
    for (char const* key :
         {"weakPairingCode", "strongPairingCode", "createdAt", "pairingStatus", "devicePassword"}) {
        try {
            onboarding::stringToPairingStatus(onboarding::readJsonField(body, key));
        } catch (std::exception const&) {
        }
    }
    return 0;
}
