/*
 * Lets code that expects a std::istream read a block of memory in place. The stream owns a buffer
 * whose get area is the caller's range, so the bytes must outlive the stream.
 */
#pragma once

#include <cstddef>
#include <istream>
#include <streambuf>

namespace utilh {

// A read-only stream buffer over bytes held elsewhere; nothing is copied. Seeking works inside
// the range.
class membuf : public std::streambuf
{
public:
    membuf(char const* data, std::size_t length)
    {
        // setg() wants a non-const pointer; no put area is set, so nothing is written through it.
        char* begin = const_cast<char*>(data);
        setg(begin, begin, begin + length);
    }

protected:
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override
    {
        if (!(which & std::ios_base::in)) {
            return pos_type(off_type(-1));
        }
        off_type const base = dir == std::ios_base::beg   ? 0
                              : dir == std::ios_base::cur ? gptr() - eback()
                                                          : egptr() - eback();
        return seekpos(pos_type(base + off), which);
    }

    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override
    {
        off_type const target = off_type(pos);
        // A target equal to the length is allowed and means the end of the data.
        if (!(which & std::ios_base::in) || target < 0 || target > egptr() - eback()) {
            return pos_type(off_type(-1));
        }
        setg(eback(), eback() + target, egptr());
        return pos;
    }
};

class imemstream : public std::istream
{
public:
    // The base class is built before buffer_, so it starts with no buffer and gets it in the body.
    imemstream(char const* data, std::size_t length) : std::istream(nullptr), buffer_(data, length)
    {
        rdbuf(&buffer_);
    }

private:
    membuf buffer_;
};

} // namespace utilh
