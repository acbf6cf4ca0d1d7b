#include "datadirectory/DataDirectory.h"
#include "sizemend/SizeMend.h"
#include "tavrinolog/TavrinoLogger.h"

#include <iostream>

int sizemendMain(int, char**)
{
    try {
        tgx::TavrinoLogger logger("sizemend");
        tgx::DataDirectory directory("/sdcard/", logger, true);
        std::cerr << "Scanning sequences for erroneous scan data size..." << std::endl;
        tgx::sizemend::repairScanSizes(directory, std::cerr);
    } catch (const std::exception& error) {
        std::cerr << "Exception occurred: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}
