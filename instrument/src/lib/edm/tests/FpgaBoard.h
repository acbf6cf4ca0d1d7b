#pragma once

#include "tavdevsim/SimBoard.h"
#include "tavrinolog/TavrinoLogger.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

// The simulated board for the FPGA side of the EDM: its memory file read and written as the FPGA's
// registers, and what the logger printed while a call ran.
struct FpgaBoard
{
    std::uint32_t word(std::uint64_t address) const
    {
        std::uint32_t value = 0;
        EXPECT_EQ(pread(board.memoryFd(), &value, 4, static_cast<off_t>(address)), 4);
        return value;
    }
    void setWord(std::uint64_t address, std::uint32_t value)
    {
        EXPECT_EQ(pwrite(board.memoryFd(), &value, 4, static_cast<off_t>(address)), 4);
    }
    std::string logged(const std::function<void()>& call)
    {
        testing::internal::CaptureStdout();
        call();
        logger.processPendingMessages();
        // The records are JSON, which escapes the slash.
        std::string out = testing::internal::GetCapturedStdout();
        for (std::size_t at = out.find("\\/"); at != std::string::npos; at = out.find("\\/", at)) {
            out.erase(at, 1);
        }
        return out;
    }

    tavdevsim::SimBoard board;
    tgx::devio::BackendScope scope{board};
    tgx::TavrinoLogger logger{"edmfpgatest"};
};

// The thread ids of this process's threads with that name.
inline std::vector<int> threadsNamed(const std::string& name)
{
    std::vector<int> ids;
    DIR* dir = opendir("/proc/self/task");
    while (dirent* entry = readdir(dir)) {
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string line;
        if (entry->d_name[0] != '.' && std::getline(comm, line) && line == name) {
            ids.push_back(std::atoi(entry->d_name));
        }
    }
    closedir(dir);
    return ids;
}
