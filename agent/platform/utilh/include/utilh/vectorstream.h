/*
 * Collects stream output in a vector that can be moved out at the end. The vector's size serves as
 * the available room and is usually larger than the output, so the bytes written are tracked apart
 * from it, by the write position and a high-water mark. Whatever resizes the vector must set the
 * put area again, because its storage may move.
 */
#pragma once

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <streambuf>
#include <utility>

namespace utilh {

// A stream buffer that writes into a growing vector of chars and hands the vector over, cut to the
// bytes written, without a copy. Seeking works inside the written range.
template <class Vector> class basic_vectorbuf : public std::streambuf
{
public:
    basic_vectorbuf() { setPut(0); }

    void reserve(std::size_t n)
    {
        // Grows the size, not just the capacity, since the put area spans the size; written() is
        // unaffected.
        if (n > vector_.size()) {
            std::size_t const at = position();
            vector_.resize(n);
            setPut(at);
        }
    }

    // Hands the vector over; the buffer starts empty again.
    Vector vector()
    {
        // Cuts off the unused room before the move, while the put pointers still tell how much was
        // written.
        vector_.resize(written());
        Vector out = std::move(vector_);
        vector_ = Vector();
        high_ = 0;
        setPut(0);
        return out;
    }
    Vector take() { return vector(); }

    // After 10 bytes, a seek to 2 and 3 more bytes, the position is 5 but high_ keeps the answer
    // at 10.
    std::size_t written() const { return std::max(high_, position()); }

protected:
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof())) {
            return traits_type::not_eof(c);
        }
        std::size_t const at = position();
        // Room goes from 0 to 64, then doubles, which keeps the number of reallocations low.
        vector_.resize(std::max<std::size_t>(64, vector_.size() * 2));
        setPut(at);
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
        return c;
    }

    std::streamsize xsputn(char const* s, std::streamsize n) override
    {
        std::size_t const at = position();
        std::size_t const needed = at + static_cast<std::size_t>(n);
        if (needed > vector_.size()) {
            // With 64 bytes of room, 60 used and 10 to add, 70 are needed and doubling gives 128.
            vector_.resize(std::max(needed, vector_.size() * 2));
            setPut(at);
        }
        std::copy(s, s + n, pptr());
        setPut(needed);
        return n;
    }

    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override
    {
        if (!(which & std::ios_base::out)) {
            return pos_type(off_type(-1));
        }
        off_type const base = dir == std::ios_base::beg   ? 0
                              : dir == std::ios_base::cur ? static_cast<off_type>(position())
                                                          : static_cast<off_type>(written());
        return seekpos(pos_type(base + off), which);
    }

    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override
    {
        off_type const target = off_type(pos);
        if (!(which & std::ios_base::out) || target < 0 || static_cast<std::size_t>(target) > written()) {
            return pos_type(off_type(-1));
        }
        // Saved before the position moves; a seek backwards would otherwise lose the tail already
        // written.
        high_ = written();
        setPut(static_cast<std::size_t>(target));
        return pos;
    }

private:
    std::size_t position() const { return static_cast<std::size_t>(pptr() - pbase()); }

    void setPut(std::size_t at)
    {
        char* begin = vector_.empty() ? nullptr : vector_.data();
        setp(begin, begin + vector_.size());
        // setp() puts the write pointer at the start, so it is moved on to the wanted position.
        pbump(static_cast<int>(at));
    }

    Vector vector_;
    // The furthest end recorded at a seek; writing on past it shows in position() instead.
    std::size_t high_ = 0;
};

template <class Vector> class basic_ovectorstream : public std::ostream
{
public:
    basic_ovectorstream() : std::ostream(nullptr) { rdbuf(&buffer_); }

    void reserve(std::size_t n) { buffer_.reserve(n); }
    Vector vector() { return buffer_.vector(); }
    Vector take() { return buffer_.vector(); }

private:
    basic_vectorbuf<Vector> buffer_;
};

} // namespace utilh
