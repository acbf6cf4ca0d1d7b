#pragma once

#include <Poco/AtomicCounter.h>

#include <iosfwd>

namespace file_transfer {

// Copies request bodies in pieces; another thread may stop the copy.
class StreamCopier
{
public:
    // Copies at most maxBytes (0: no limit) in pieces of bufferSize; returns the bytes copied. After
    // abort no further piece is written, until reset.
    std::streamsize copyStream(std::istream& in, std::ostream& out, unsigned maxBytes, unsigned bufferSize);
    void abort();
    // Clears the abort flag; done at the start of a transfer only, so an abort between two copies
    // of one transfer is not lost.
    void reset();
    bool isAborted() const;

private:
    Poco::AtomicCounter aborted_;
};

} // namespace file_transfer
