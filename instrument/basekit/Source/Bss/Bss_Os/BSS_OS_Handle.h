#pragma once

#include <boost/shared_ptr.hpp>

namespace BSS::OS {

// Closes a descriptor; -1 is no descriptor. A failing close is reported.
void CheckedFdCloseInvalidFd(int fd);

template <typename ValueT, ValueT InvalidV, void (*CloseF)(ValueT)> struct SharedHandleTraits
{
    typedef ValueT ValueType;
    static constexpr ValueT c_invalid = InvalidV;
    static void close(ValueT value) { CloseF(value); }
};

// A handle value shared by copies; the last copy released closes it, exactly once.
template <typename TraitsT> class SharedHandle
{
public:
    typedef typename TraitsT::ValueType ValueType;

    explicit SharedHandle(ValueType value = TraitsT::c_invalid)
        : m_value(value), m_owner(static_cast<void*>(nullptr), Closer{value})
    {
    }

    bool isValid() const { return m_value != TraitsT::c_invalid; }
    ValueType get() const { return m_value; }
    long useCount() const { return m_owner.use_count(); }

private:
    struct Closer
    {
        ValueType value;
        void operator()(void*) const
        {
            if (value != TraitsT::c_invalid) {
                TraitsT::close(value);
            }
        }
    };

    ValueType m_value;
    boost::shared_ptr<void> m_owner;
};

typedef SharedHandle<SharedHandleTraits<int, -1, &CheckedFdCloseInvalidFd>> SharedFdHandle;

} // namespace BSS::OS
