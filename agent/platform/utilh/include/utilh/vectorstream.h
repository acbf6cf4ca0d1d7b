#pragma once

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <streambuf>
#include <utility>

namespace utilh {

// A stream buffer that appends to a vector growing as bytes arrive; seeking stays inside what was
// written, and take() hands the vector over cut to the written bytes.
template <class Vector> class basic_vectorbuf : public std::basic_streambuf<typename Vector::value_type>
{
public:
    using char_type = typename Vector::value_type;
    using base = std::basic_streambuf<char_type>;
    using int_type = typename base::int_type;
    using traits_type = typename base::traits_type;
    using pos_type = typename base::pos_type;
    using off_type = typename base::off_type;

    basic_vectorbuf() { resetArea(0); }

    void reserve(std::size_t size)
    {
        if (size > buffer_.size())
            grow(size);
    }

    Vector take()
    {
        noteWritten();
        buffer_.resize(written_);
        Vector result = std::move(buffer_);
        buffer_ = Vector();
        written_ = 0;
        resetArea(0);
        return result;
    }
    Vector vector() { return take(); }

protected:
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        grow(std::max<std::size_t>(64, buffer_.size() * 2));
        *this->pptr() = traits_type::to_char_type(c);
        this->pbump(1);
        return c;
    }

    pos_type seekoff(off_type offset, std::ios_base::seekdir dir, std::ios_base::openmode which) override
    {
        if (!(which & std::ios_base::out))
            return pos_type(off_type(-1));
        noteWritten();
        off_type base = dir == std::ios_base::beg   ? 0
                        : dir == std::ios_base::cur ? position()
                                                    : off_type(written_);
        off_type target = base + offset;
        if (target < 0 || target > off_type(written_))
            return pos_type(off_type(-1));
        resetArea(static_cast<std::size_t>(target));
        return pos_type(target);
    }

    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override
    {
        return seekoff(off_type(pos), std::ios_base::beg, which);
    }

private:
    off_type position() const { return this->pptr() - this->pbase(); }
    void noteWritten() { written_ = std::max(written_, static_cast<std::size_t>(position())); }

    void grow(std::size_t size)
    {
        std::size_t at = static_cast<std::size_t>(position());
        noteWritten();
        buffer_.resize(size);
        resetArea(at);
    }

    void resetArea(std::size_t at)
    {
        char_type* begin = buffer_.empty() ? nullptr : buffer_.data();
        this->setp(begin, begin + buffer_.size());
        std::size_t left = at;
        while (left > 0) {
            int step = static_cast<int>(std::min<std::size_t>(left, 1u << 30));
            this->pbump(step);
            left -= static_cast<std::size_t>(step);
        }
    }

    Vector buffer_;
    std::size_t written_ = 0;
};

template <class Vector> class basic_ovectorstream : public std::basic_ostream<typename Vector::value_type>
{
public:
    basic_ovectorstream() : std::basic_ostream<typename Vector::value_type>(nullptr) { this->init(&buffer_); }

    void reserve(std::size_t size) { buffer_.reserve(size); }
    Vector take() { return buffer_.take(); }
    Vector vector() { return buffer_.take(); }
    basic_vectorbuf<Vector>* rdbuf() { return &buffer_; }

private:
    basic_vectorbuf<Vector> buffer_;
};

} // namespace utilh
