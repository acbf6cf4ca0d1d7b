#pragma once

#include "edm/ChunkDataNimbra.h"

#include <algorithm>

namespace testsupport {

// What a front-end record comes back as after packing and unpacking: the intensity with its top 8 bits
// (4095 kept), an absolute time with its low 44 bits. Needs the edm library's headers.
inline tgx::EDM::ChunkDataNimbra afterPacking(tgx::EDM::ChunkDataNimbra const& r)
{
    if (r.isAbsTime()) {
        return tgx::EDM::ChunkDataNimbra::absoluteTime(r.absTime());
    }
    const unsigned reduced = r.intensity() == 4095 ? 255 : std::min(r.intensity() >> 4, 254u);
    return tgx::EDM::ChunkDataNimbra::measurement(r.relTime(), r.gain(), r.frontEnd(),
                                                  (reduced << 4) | (reduced >> 4), r.tau(), r.auxFlag());
}

} // namespace testsupport
