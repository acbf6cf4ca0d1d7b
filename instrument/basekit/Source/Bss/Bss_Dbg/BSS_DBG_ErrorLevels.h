#pragma once

namespace BSS::DBG {

// Message levels; a consumer gets every message at or above its threshold. 8 means nothing is logged.
enum ErrorLevelsT {
    LEVEL_ALL = 0,
    LEVEL_FINEST = 1,
    LEVEL_FINER = 2,
    LEVEL_FINE = 3,
    LEVEL_INFO = 4,
    LEVEL_WARN = 5,
    LEVEL_ERROR = 6,
    LEVEL_FATAL = 7,
    LEVEL_NONE = 8
};

// The line header a consumer wants.
enum TimeStampT { TS_NONE = 0, TS_FULL = 1, TS_SYSTEM_TIME = 2, TS_OS_TIME = 3 };

} // namespace BSS::DBG
