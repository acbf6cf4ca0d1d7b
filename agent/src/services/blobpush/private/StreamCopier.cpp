/*
 * Moves bytes between streams piece by piece, checking an atomic abort flag around each read so
 * that another thread can end a long copy early.
 */
#include "StreamCopier.h"

#include <algorithm>
#include <istream>
#include <ostream>
#include <vector>

namespace file_transfer {

std::streamsize StreamCopier::copyStream(std::istream& in, std::ostream& out, unsigned maxBytes,
                                         unsigned bufferSize)
{
    std::vector<char> buffer(bufferSize);
    std::streamsize total = 0;
    auto nextRead = [&]() -> std::streamsize {
        if (maxBytes == 0) {
            return bufferSize;
        }
        // With maxBytes 10000 and bufferSize 8192 the reads are 8192 and 1808; the next size is 0,
        // which ends the loop.
        return std::min<std::streamsize>(bufferSize, static_cast<std::streamsize>(maxBytes) - total);
    };
    std::streamsize want = nextRead();
    while (want > 0 && !isAborted()) {
        in.read(buffer.data(), want);
        // The last read may hit the end of the file yet deliver a part, so these bytes are written
        // before the stream state is tested.
        std::streamsize const got = in.gcount();
        if (got <= 0 || isAborted()) {
            break;
        }
        out.write(buffer.data(), got);
        total += got;
        if (!in || !out) {
            break;
        }
        want = nextRead();
    }
    return total;
}

void StreamCopier::abort()
{
    aborted_ = 1;
}

void StreamCopier::reset()
{
    aborted_ = 0;
}

bool StreamCopier::isAborted() const
{
    return aborted_.value() == 1;
}

} // namespace file_transfer
