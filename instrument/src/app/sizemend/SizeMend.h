#pragma once

#include <ostream>

namespace tgx {
class DataDirectory;
}

namespace tgx::sizemend {

// Sets both scan counters of every finished sequence whose counters differ to the unpacked size of its
// first scan entry, reporting on err. A failure while one sequence is checked or stored is reported and
// leaves that sequence as stored; a failure to look a sequence up is thrown.
void repairScanSizes(DataDirectory& directory, std::ostream& err);

} // namespace tgx::sizemend
