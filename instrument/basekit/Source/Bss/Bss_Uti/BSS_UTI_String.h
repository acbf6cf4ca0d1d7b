/*
 * Declares a string handle that holds a single pointer to a counted character block, with stream
 * input and file name helpers. Reading members use the block as it is, while changing members
 * detach it or put another in its place, so a pointer obtained from a string should not be kept
 * across its next change or its destruction. The count is not part of DataC: the implementation
 * keeps it in a derived class, and each block a string holds must be of that class.
 */
#pragma once

#include <atomic>
#include <istream>
#include <string>

// Reference-counted, copy-on-write string of 32-bit wchar_t code points. Copies share one block; every
// change first makes the block its own. All empty strings share one process-wide block.
class StringC
{
public:
    // The character block: up to 15 characters inline, longer texts on the heap.
    class DataC
    {
    public:
        // Counts the terminator, which is why inline text stops at 15 characters.
        static constexpr unsigned int INLINE_CHARS = 16;

        explicit DataC(const wchar_t* text);
        explicit DataC(unsigned int charCount);
        ~DataC();
        // A copied DataC would share m_pHeap and free it twice.
        DataC(const DataC&) = delete;
        DataC& operator=(const DataC&) = delete;

        wchar_t* GetString() { return m_pHeap != nullptr ? m_pHeap : m_aInline; }
        const wchar_t* GetString() const { return m_pHeap != nullptr ? m_pHeap : m_aInline; }
        unsigned int GetMaxCharCount() const
        {
            // Excludes the terminator: a heap buffer of 17 slots reports 16, inline storage 15.
            return m_pHeap != nullptr ? m_uiCapacity - 1 : INLINE_CHARS - 1;
        }
        // Gives 0 for inline text, as only allocate() sets the value; GetMaxCharCount() tells the
        // usable room in both cases.
        unsigned int GetCapacity() const { return m_uiCapacity; }

        // LoadTxt() records here where the text was loaded from; a new block starts with these
        // defaults.
        unsigned int m_uiAppId = 0;
        unsigned short m_usTokenIdx = 0xFFFF;

    private:
        void allocate(unsigned int charCount);

        wchar_t m_aInline[INLINE_CHARS];
        // Null means the text is held inline.
        wchar_t* m_pHeap = nullptr;
        unsigned int m_uiCapacity = 0;
    };

    StringC();
    StringC(const StringC& other);
    StringC(const wchar_t* text);
    StringC(const char* text);
    StringC(const std::string& text);
    StringC(const std::wstring& text);
    StringC(unsigned int appId, unsigned int tokenIdx);
    // Takes over the caller's reference without adding one, so the caller must not release it as
    // well.
    explicit StringC(DataC* adopted);
    ~StringC();

    StringC& operator=(const StringC& other);
    StringC& operator=(const wchar_t* text);
    StringC& operator=(const char* text);
    StringC& operator=(const std::string& text);

    // Leaves no block at all, unlike Empty(), which switches to the shared empty one. Reads then
    // see empty text and GetRefCounter() gives 0.
    void DeleteStr();
    void Empty();
    void MakeCopy();
    DataC* NewStr(unsigned int charCount);
    DataC* NewStr(const wchar_t* text);

    int GetLength() const;
    bool IsEmpty() const;
    wchar_t GetAt(int index) const;
    wchar_t operator[](int index) const { return GetAt(index); }
    bool EndsWith(wchar_t c) const;
    operator const wchar_t*() const { return text(); }
    int Find(wchar_t c, int start = 0) const;
    int Find(const StringC& s, int start = 0) const;
    int ReverseFind(wchar_t c) const;
    StringC Mid(int start, int count = -1) const;
    unsigned short TokenIdx() const;
    unsigned int AppId() const;
    // Adds no reference. Writing through the result bypasses copy-on-write and would alter every
    // string on the same block.
    DataC* Getpcs() const { return m_pData; }
    int GetRefCounter() const;
    // The returned pointer belongs to out and lasts only until out changes or is destroyed.
    const char* ToAscii(std::string& out) const;
    const char* ToUtf8(std::string& out) const;
    int Scan(const wchar_t* format, ...) const;

    bool operator==(const wchar_t* other) const;
    bool operator==(const StringC& other) const;
    bool operator!=(const wchar_t* other) const { return !(*this == other); }
    bool operator!=(const StringC& other) const { return !(*this == other); }
    int Compare(const wchar_t* other, bool caseSensitive = true) const;
    // A StringC argument converts to const wchar_t*, so all the ordering operators rest on the
    // case-sensitive Compare().
    bool operator<(const StringC& other) const { return Compare(other) < 0; }
    bool operator<(const wchar_t* other) const { return Compare(other) < 0; }
    bool operator>(const StringC& other) const { return Compare(other) > 0; }
    bool operator>(const wchar_t* other) const { return Compare(other) > 0; }
    bool operator<=(const StringC& other) const { return Compare(other) <= 0; }
    bool operator<=(const wchar_t* other) const { return Compare(other) <= 0; }
    bool operator>=(const StringC& other) const { return Compare(other) >= 0; }
    bool operator>=(const wchar_t* other) const { return Compare(other) >= 0; }

    StringC& operator+=(const wchar_t* text);
    StringC& operator+=(const StringC& other);
    StringC& operator+=(wchar_t c);
    StringC operator+(const StringC& other) const;
    StringC operator+(const wchar_t* text) const;
    StringC operator+(wchar_t c) const;

    void SetAt(int index, wchar_t c);
    void ToUpper();
    void ToLower();
    void LTrim();
    void RTrim(const wchar_t* set);
    void RTrim(wchar_t c);
    int Remove(wchar_t c);
    void Replace(wchar_t from, wchar_t to);
    void Truncate(int length, const wchar_t* tail = nullptr);
    int Format(const wchar_t* format, ...);
    bool LoadTxt(unsigned int appId, unsigned int tokenIdx);
    void ReadLine(std::istream& in, char delim = '\n');
    void ReadLine(std::wistream& in, wchar_t delim = L'\n');

private:
    const wchar_t* text() const;
    wchar_t* ownText();
    void release();
    void adoptNew(DataC* data);
    void assignAscii(const char* text);

    // Can be null after DeleteStr(), so members check it or go through text() or MakeCopy().
    DataC* m_pData;
};

std::istream& operator>>(std::istream& in, StringC& s);
std::wistream& operator>>(std::wistream& in, StringC& s);

namespace UTL {

// The nine characters that file names must not hold: < > | " \ / : * ?
bool VerifyFileName(const StringC& name, bool (&found)[9]);
void NormalizeFileName(StringC& name, const bool (&which)[9], bool replace, wchar_t with);

} // namespace UTL
