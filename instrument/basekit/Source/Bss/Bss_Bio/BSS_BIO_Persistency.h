/*
 * Declares the contract between objects that save themselves and the stores that hold their items.
 * An object writes its items with the out calls in serialize2Buffer and fetches them with the in
 * calls in deserializeFromBuffer. Since the in calls carry no tag, both methods have to go through
 * the items in the same order and with the same types.
 */
#pragma once

#include <string>

// A declaration is enough because the class is used here by reference only; code that calls those
// overloads needs the definition.
class StringC;

namespace BSS::BIO {

// The abstract store: items written and read one call at a time, each write tagged with its item name.
class PersistencyI
{
public:
    // A fixed underlying type, so a mode read from outside that is neither value is defined to test.
    enum ModeT : int { MODE_READ = 0, MODE_WRITE = 1 };

    // Virtual, so that a store can be deleted through a pointer to this interface.
    virtual ~PersistencyI() = default;

    virtual int open(ModeT mode) = 0;
    virtual int close() = 0;
    virtual PersistencyI* reserveSpace(unsigned int n) = 0;

    virtual void outUint8_t(unsigned char v, const char* tag) = 0;
    virtual void outUint16_t(unsigned short v, const char* tag) = 0;
    // C++ has no 24-bit type, so the value travels in 32 bits; 0 to 16777215 fits the item.
    virtual void outUint24_t(unsigned int v, const char* tag) = 0;
    virtual void outUint32_t(unsigned int v, const char* tag) = 0;
    virtual void outUint64_t(unsigned long long v, const char* tag) = 0;
    virtual void outInt8_t(signed char v, const char* tag) = 0;
    virtual void outInt16_t(short v, const char* tag) = 0;
    // The signed 24-bit range is -8388608 to 8388607.
    virtual void outInt24_t(int v, const char* tag) = 0;
    virtual void outInt32_t(int v, const char* tag) = 0;
    virtual void outInt64_t(long long v, const char* tag) = 0;
    virtual void outFloat(float v, const char* tag) = 0;
    virtual void outDouble(double v, const char* tag) = 0;
    virtual void outBool(bool v, const char* tag) = 0;
    virtual void outString(const char* text, unsigned int n, const char* tag) = 0;
    virtual void outStringW(const wchar_t* text, unsigned int n, const char* tag) = 0;
    virtual void outStringW(const ::StringC& text, const char* tag) = 0;
    virtual void outNumByte(unsigned int n, const void* data, const char* tag) = 0;

    // What outUint16_t and then outUint8_t wrote is read by inUint16_t and then inUint8_t.
    virtual unsigned char inUint8_t() = 0;
    virtual unsigned short inUint16_t() = 0;
    virtual unsigned int inUint24_t() = 0;
    virtual unsigned int inUint32_t() = 0;
    virtual unsigned long long inUint64_t() = 0;
    virtual signed char inInt8_t() = 0;
    virtual short inInt16_t() = 0;
    virtual int inInt24_t() = 0;
    virtual int inInt32_t() = 0;
    virtual long long inInt64_t() = 0;
    virtual float inFloat() = 0;
    virtual double inDouble() = 0;
    virtual bool inBool() = 0;
    virtual unsigned int inString(char* dst, unsigned int n) = 0;
    // A derived class that overrides just one of these overloads hides the other for calls made on
    // the derived type.
    virtual std::string inString() = 0;
    virtual unsigned int inStringW(wchar_t* dst, unsigned int n) = 0;
    virtual unsigned int inStringW(::StringC& text) = 0;
    // No length is answered, so the caller has to know n beforehand, for example from an item read
    // earlier.
    virtual void inNumByte(unsigned int n, void* dst) = 0;

    virtual unsigned int getBufferSize() const = 0;
    virtual unsigned int getRemainingUsedSize() const = 0;
    virtual const unsigned char* getCurrentBuffer() const = 0;
    virtual void openGroup(const char* tag) = 0;
    // Names no group, so the calls have to pair up and nest with openGroup.
    virtual void closeGroup() = 0;
};

// An object that writes and reads its items through a store.
class SerializableI
{
public:
    virtual ~SerializableI() = default;
    virtual int serialize2Buffer(PersistencyI& store) = 0;
    virtual int deserializeFromBuffer(PersistencyI& store) = 0;
};

} // namespace BSS::BIO
