#pragma once

// Result codes of the base services: 0 is success, failures live in the 0x02000000 block.
constexpr int RC_OK = 0;
constexpr int RC_INVALID_PARAM = 0x2000002;
constexpr int RC_BUFFER_ERROR = 0x2000004;
constexpr int RC_TIMEOUT = 0x2000006;
constexpr int RC_CLOSED = 0x2000008;
constexpr int RC_PRECONDITION = 0x2000009;
constexpr int RC_DUPLICATE = 0x200000d;
constexpr int RC_FAILED = 0x200001a;
constexpr int RC_NO_DATA = 0x200001b;
constexpr int RC_BUFFER_TOO_SMALL = 0x200001c;
constexpr int RC_DISCONNECTED = 0x200001d;

// Panic type of the library's own fatal errors.
constexpr unsigned int BSS_PANIC_TYPE = 0x1200001;
