// Stored port configurations come from files that may be damaged: reading any bytes in any of the three
// forms may only end in the store's overflow error, and every name stays terminated.
#include "Bss/Bss_Bio/BSS_BIO_BinaryPersistency.h"
#include "Bss/Bss_Bio/BSS_BIO_OverflowException.h"
#include "Bss/Bss_Net/BSS_NET_NetPortCfg.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>

namespace {

void checkTerminated(const BSS::NET::NetPortCfgT& cfg)
{
    if (::strnlen(cfg.m_oClientCfg.m_szServerName, BSS::NET::c_uiNameSize) >= BSS::NET::c_uiNameSize ||
        ::strnlen(cfg.m_oServerCfg.m_szServerName, BSS::NET::c_uiNameSize) >= BSS::NET::c_uiNameSize ||
        std::wcslen(cfg.m_oServerCfg.m_wszIpDnsName) >= BSS::NET::c_uiWideNameSize) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    typedef int (BSS::NET::NetPortCfgT::*ReaderT)(BSS::BIO::PersistencyI&);
    const ReaderT readers[] = {&BSS::NET::NetPortCfgT::deserializeFromBuffer,
                               &BSS::NET::NetPortCfgT::deserializeFromBuffer01,
                               &BSS::NET::NetPortCfgT::deserializeFromBuffer00};
    for (const ReaderT reader : readers) {
        std::vector<unsigned char> bytes(data, data + size);
        bytes.push_back(0); // a store needs a buffer even for empty input
        BSS::BIO::BinaryPersistencyC store(static_cast<unsigned int>(size), bytes.data());
        store.setUsedSize(static_cast<unsigned int>(size));
        store.open(BSS::BIO::PersistencyI::MODE_READ);
        BSS::NET::NetPortCfgT cfg;
        try {
            (cfg.*reader)(store);
        } catch (const BSS::BIO::OverflowExceptionC&) {
            // a record that ends early
        }
        checkTerminated(cfg);
    }
    return 0;
}
