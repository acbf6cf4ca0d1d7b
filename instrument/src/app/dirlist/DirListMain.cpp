/*
 * Lists the data directory, or the uuids of the sequences given as arguments, and turns a
 * std::exception into a message and exit code 1.
 */
#include "dirlist/DirList.h"
#include "tavrinolog/TavrinoLogger.h"

#include <iostream>

int dirlistMain(int argc, char** argv)
{
    try {
        // Built before the directory, which takes it, and inside the try so that a refused Redis
        // connection ends in the handler below.
        tgx::TavrinoLogger logger("dirlist", "localhost", 6379, "LOG:ENTRIES", true, false);
        tgx::DataDirectory directory("/sdcard/", logger, true);
        // The constructor logs its own failure; an empty listing would hide it.
        if (!directory.isDirectoryPathValid()) {
            std::cerr << "The data directory /sdcard/ cannot be opened" << std::endl;
            return 1;
        }
        if (argc > 1) {
            return tgx::dirlist::printUuidsOfSequences(argc, const_cast<char const**>(argv), directory);
        }
        tgx::dirlist::printSequences(directory);
        return 0;
    } catch (const std::exception& error) {
        std::cerr << error.what() << std::endl;
        return 1;
    }
}
