#include "datadirectory/DataDirectory.h"
#include "sizemend/SizeMend.h"
#include "tavrinolog/TavrinoLogger.h"

#include <iostream>
#include <stdexcept>

int sizemendMain(int, char**)
{
    try {
        tgx::TavrinoLogger logger("sizemend");
        tgx::DataDirectory directory("/sdcard/", logger, true);
        // The constructor logs its own failure; a run over nothing would end as a repair.
        if (!directory.isDirectoryPathValid()) {
            throw std::runtime_error("The data directory /sdcard/ cannot be opened");
        }
        std::cerr << "Scanning sequences for erroneous scan data size..." << std::endl;
        tgx::sizemend::repairScanSizes(directory, std::cerr);
    } catch (const std::exception& error) {
        std::cerr << "Exception occurred: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}
