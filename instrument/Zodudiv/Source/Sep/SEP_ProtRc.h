/*
 * Result codes for sending a command and awaiting its reply, with a stream printer that accepts
 * unlisted values too.
 */
#pragma once

#include <ostream>

namespace SEP {

enum ProtRcT : int { SepOk = 0, SepSendFailed = 1, SepTimeout = 2 };

inline std::ostream& operator<<(std::ostream& out, ProtRcT rc)
{
    switch (rc) {
    case SepOk:
        return out << "SepOk";
    case SepSendFailed:
        return out << "SepSendFailed";
    case SepTimeout:
        return out << "SepTimeout";
    default:
        return out << "unknown";
    }
}

} // namespace SEP
