#pragma once

#include <cstddef>
#include <istream>
#include <streambuf>

namespace utilh {

// A read-only stream buffer over bytes held elsewhere; nothing is copied.
class membuf : public std::streambuf
{
public:
    membuf(char const* data, std::size_t size)
    {
        char* begin = const_cast<char*>(data);
        setg(begin, begin, begin + size);
    }

protected:
    pos_type seekoff(off_type offset, std::ios_base::seekdir dir, std::ios_base::openmode which) override
    {
        if (!(which & std::ios_base::in))
            return pos_type(off_type(-1));
        off_type base = dir == std::ios_base::beg   ? 0
                        : dir == std::ios_base::cur ? gptr() - eback()
                                                    : egptr() - eback();
        off_type target = base + offset;
        if (target < 0 || target > egptr() - eback())
            return pos_type(off_type(-1));
        setg(eback(), eback() + target, egptr());
        return pos_type(target);
    }

    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override
    {
        return seekoff(off_type(pos), std::ios_base::beg, which);
    }
};

class imemstream : public std::istream
{
public:
    imemstream(char const* data, std::size_t size) : std::istream(nullptr), buffer_(data, size)
    {
        init(&buffer_);
    }

private:
    membuf buffer_;
};

} // namespace utilh
