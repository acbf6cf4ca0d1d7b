#pragma once

#include "Bss/Bss_Bio/BSS_BIO_Persistency.h"

#include <memory>
#include <vector>

namespace BSS::BIO {

// A binary store: items follow one another in call order in their little-endian forms, with no tags or
// lengths. The buffer is owned (and grows while writing) or the caller's; a reserved region is a child
// store over bytes of the parent, filled later. Missing room or data throws OverflowExceptionC.
class BinaryPersistencyC : public PersistencyI
{
public:
    enum StateT { STATE_CLOSED = 0, STATE_READING = 1, STATE_WRITING = 2 };

    BinaryPersistencyC();
    explicit BinaryPersistencyC(unsigned int n);
    BinaryPersistencyC(unsigned int n, unsigned char* data);
    // A reserved region of a parent store, open for writing, without a read position.
    BinaryPersistencyC(PersistencyI* parent, unsigned int n, unsigned char* data);
    ~BinaryPersistencyC() override;
    BinaryPersistencyC(const BinaryPersistencyC&) = delete;
    BinaryPersistencyC& operator=(const BinaryPersistencyC&) = delete;

    int resizeBuffer(unsigned int n);
    int setBuffer(unsigned int n, unsigned char* data);
    int setUsedSize(unsigned int n);
    void relocateBuffer(unsigned char* oldBase, unsigned char* newBase);
    unsigned int getUsedSize() const;
    unsigned int getRemainingUsedSize() const override;
    unsigned short getRemainingToRead() const;
    bool hasMoreToRead() const;
    const unsigned char* getCurrentBuffer() const override;
    unsigned int getBufferSize() const override { return m_uiLength; }
    StateT getState() const { return m_eState; }
    bool ownsBuffer() const { return m_bOwnsBuffer; }
    const unsigned char* getBufferStart() const { return m_pStart; }

    int open(ModeT mode) override;
    int close() override;
    PersistencyI* reserveSpace(unsigned int n) override;
    void openGroup(const char*) override {}
    void closeGroup() override {}

    void outUint8_t(unsigned char v, const char* tag = nullptr) override;
    void outUint16_t(unsigned short v, const char* tag = nullptr) override;
    void outUint24_t(unsigned int v, const char* tag = nullptr) override;
    void outUint32_t(unsigned int v, const char* tag = nullptr) override;
    void outUint64_t(unsigned long long v, const char* tag = nullptr) override;
    void outInt8_t(signed char v, const char* tag = nullptr) override;
    void outInt16_t(short v, const char* tag = nullptr) override;
    void outInt24_t(int v, const char* tag = nullptr) override;
    void outInt32_t(int v, const char* tag = nullptr) override;
    void outInt64_t(long long v, const char* tag = nullptr) override;
    void outFloat(float v, const char* tag = nullptr) override;
    void outDouble(double v, const char* tag = nullptr) override;
    void outBool(bool v, const char* tag = nullptr) override;
    void outString(const char* text, unsigned int n, const char* tag = nullptr) override;
    void outStringW(const wchar_t* text, unsigned int n, const char* tag = nullptr) override;
    void outStringW(const ::StringC& text, const char* tag = nullptr) override;
    void outNumByte(unsigned int n, const void* data, const char* tag = nullptr) override;

    unsigned char inUint8_t() override;
    unsigned short inUint16_t() override;
    unsigned int inUint24_t() override;
    unsigned int inUint32_t() override;
    unsigned long long inUint64_t() override;
    signed char inInt8_t() override;
    short inInt16_t() override;
    int inInt24_t() override;
    int inInt32_t() override;
    long long inInt64_t() override;
    float inFloat() override;
    double inDouble() override;
    bool inBool() override;
    unsigned int inString(char* dst, unsigned int n) override;
    std::string inString() override;
    unsigned int inStringW(wchar_t* dst, unsigned int n) override;
    unsigned int inStringW(::StringC& text) override;
    void inNumByte(unsigned int n, void* dst) override;

    // Shifts the unread bytes, with the last byte read, left by n bits (1 to 7) into a new buffer of the
    // store's own, readable from its start.
    bool shiftBits(signed char n);

private:
    // Room for n more bytes at the write position; grows an owned buffer, throws otherwise.
    void checkRoom(unsigned int n);
    // The bytes a read may reach.
    const unsigned char* readableEnd() const;
    void checkAvailable(unsigned int n) const;
    bool writable(int line);
    bool readable(int line);
    template <typename T, typename ReadT> T readTyped(unsigned int n, int line, ReadT read);
    template <typename WriteT> void writeTyped(unsigned int n, int line, WriteT write);

    StateT m_eState;
    bool m_bOwnsBuffer;
    unsigned int m_uiLength;
    unsigned char* m_pStart;
    unsigned char* m_pWrite;
    unsigned char* m_pRead;
    PersistencyI* m_poParent;
    std::vector<std::unique_ptr<BinaryPersistencyC>> m_oChildren;
};

} // namespace BSS::BIO
