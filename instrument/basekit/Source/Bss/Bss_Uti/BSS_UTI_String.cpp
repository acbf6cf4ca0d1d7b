/*
 * Implements a wide string whose copies share one reference-counted block until one of them
 * changes. Reads go through text(), which also covers a string that has no block. In-place edits
 * go through ownText(), which detaches a shared block first, while edits that build a new text
 * fill a fresh block and pass it to adoptNew(), which then drops the old one. The functions at the
 * end read strings from streams and find, replace or remove characters that file names must not
 * hold.
 */
#include "Bss/Bss_Uti/BSS_UTI_String.h"

#include "Bss/Bss_Err/BSS_ERR_ResultCodes.h"
#include "Bss/Bss_Err/BSS_ERR_SourcePath.h"
#include "Bss/Bss_Err/BSS_ERR_Sys.h"
#include "Bss/Bss_Uti/BSS_UTI_TokenAccessor.h"
#include "Bss/Bss_Uti/BSS_UTI_UnicodeStringTools.h"
#include "Bss/Bss_Uti/BSS_UTI_WideCharTools.h"

#include <boost/numeric/conversion/cast.hpp>

#include <cstdarg>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <vector>

namespace {

// A character block with its reference count; the count starts at 1 for its creator.
class StringDataRefCountedC : public StringC::DataC
{
public:
    explicit StringDataRefCountedC(const wchar_t* text) : DataC(text) {}
    explicit StringDataRefCountedC(unsigned int charCount) : DataC(charCount) {}

    void IncrementRefCounter() { m_iRefCount.fetch_add(1); }
    // fetch_sub returns the count before the subtraction, so 1 means the last holder has let go.
    // The block deletes itself as the derived type, which matters because the DataC destructor is
    // not virtual.
    void DecrementRefCounter()
    {
        if (m_iRefCount.fetch_sub(1) == 1) {
            delete this;
        }
    }
    int GetRefCounter() const { return m_iRefCount.load(); }

private:
    std::atomic<int> m_iRefCount{1};
};

// The downcast holds only for blocks created as StringDataRefCountedC, as those made in this file
// are. A block handed in through the adopting constructor must be of that type too.
StringDataRefCountedC* counted(StringC::DataC* data)
{
    return static_cast<StringDataRefCountedC*>(data);
}

// The block every empty string shares; it holds a reference of its own and is never written or freed.
StringDataRefCountedC* emptyBlock()
{
    // Created on first use, so strings built during static initialisation can rely on it, and not
    // deleted at exit, so late destructors can still release it. With a single string on it the
    // count is already 2, which makes MakeCopy() detach before a write.
    static StringDataRefCountedC* const block =
        new StringDataRefCountedC(static_cast<const wchar_t*>(nullptr));
    return block;
}

// The caller owns the added reference and must release it.
StringC::DataC* sharedEmpty()
{
    StringDataRefCountedC* block = emptyBlock();
    block->IncrementRefCounter();
    return block;
}

constexpr unsigned int kMaxCharCount = 0x1FFFFFFE;

} // namespace

// Fifteen characters and the terminator fill the 16 inline slots exactly; a text of 16 gets a heap
// buffer of 17. Null gives an empty inline text.
StringC::DataC::DataC(const wchar_t* text)
{
    m_aInline[0] = L'\0';
    const unsigned int length = text != nullptr ? lwcslen(text) : 0;
    if (length >= INLINE_CHARS) {
        allocate(length + 1);
    }
    if (text != nullptr) {
        lwcscpy(GetString(), text);
    }
}

// charCount includes the terminator. A request for 16 would fit inline but already goes to the
// heap, and one above kMaxCharCount throws before anything is allocated.
StringC::DataC::DataC(unsigned int charCount)
{
    m_aInline[0] = L'\0';
    if (charCount > kMaxCharCount) {
        throw std::bad_array_new_length();
    }
    if (charCount >= INLINE_CHARS) {
        allocate(charCount);
    }
}

// Runs at most once per block, from a constructor, so there is no earlier buffer to free. The
// leading terminator makes the block a valid empty string before it is filled.
void StringC::DataC::allocate(unsigned int charCount)
{
    m_pHeap = new wchar_t[charCount];
    m_pHeap[0] = L'\0';
    m_uiCapacity = charCount;
}

StringC::DataC::~DataC()
{
    delete[] m_pHeap;
}

StringC::StringC() : m_pData(sharedEmpty()) {}

// A source that went through DeleteStr() has no block, so the copy starts on the shared empty one.
StringC::StringC(const StringC& other) : m_pData(other.m_pData)
{
    if (m_pData != nullptr) {
        counted(m_pData)->IncrementRefCounter();
    } else {
        m_pData = sharedEmpty();
    }
}

StringC::StringC(const wchar_t* text)
    : m_pData(text == nullptr || *text == L'\0' ? sharedEmpty() : new StringDataRefCountedC(text))
{
}

// Starts on the empty block because assignAscii() changes nothing for null or empty text.
StringC::StringC(const char* text) : m_pData(sharedEmpty())
{
    assignAscii(text);
}

StringC::StringC(const std::string& text) : m_pData(sharedEmpty())
{
    assignAscii(text.c_str());
}

StringC::StringC(const std::wstring& text) : StringC(text.c_str()) {}

StringC::StringC(unsigned int appId, unsigned int tokenIdx) : m_pData(sharedEmpty())
{
    LoadTxt(appId, tokenIdx);
}

StringC::StringC(DataC* adopted) : m_pData(adopted) {}

StringC::~StringC()
{
    release();
}

// The pointer is cleared before the reference is dropped, so a second call does nothing.
void StringC::release()
{
    if (m_pData != nullptr) {
        DataC* data = m_pData;
        m_pData = nullptr;
        counted(data)->DecrementRefCounter();
    }
}

// Takes over the one reference that data carries. Callers must have finished reading the old
// block, since it may be freed here.
void StringC::adoptNew(DataC* data)
{
    release();
    m_pData = data;
}

// The new reference is taken before the old block is released. Two strings already on the same
// block need no work.
StringC& StringC::operator=(const StringC& other)
{
    if (this != &other && m_pData != other.m_pData) {
        DataC* data = other.m_pData != nullptr ? other.m_pData : emptyBlock();
        counted(data)->IncrementRefCounter();
        adoptNew(data);
    }
    return *this;
}

StringC& StringC::operator=(const wchar_t* text)
{
    NewStr(text);
    return *this;
}

StringC& StringC::operator=(const char* text)
{
    // assignAscii() ignores empty text, so clearing has to happen here. NewStr(1u) asks for room
    // for the terminator alone.
    if (text == nullptr || *text == '\0') {
        NewStr(1u);
    } else {
        assignAscii(text);
    }
    return *this;
}

StringC& StringC::operator=(const std::string& text)
{
    return *this = text.c_str();
}

void StringC::assignAscii(const char* text)
{
    if (text == nullptr || *text == '\0') {
        return;
    }
    // Converted into a new block first, so a failed conversion leaves the string as it was.
    const unsigned int length = static_cast<unsigned int>(std::strlen(text));
    // Reserves one wchar_t per input byte plus the terminator; the unique_ptr frees the block if
    // the conversion throws.
    std::unique_ptr<StringDataRefCountedC> block(new StringDataRefCountedC(length + 1));
    BSS::UTI::BSS_UTI_AsciiToWChar(block->GetString(), text);
    adoptNew(block.release());
}

void StringC::DeleteStr()
{
    release();
}

void StringC::Empty()
{
    if (m_pData != emptyBlock()) {
        adoptNew(sharedEmpty());
    }
}

// Afterwards the count is 1, the condition for writing to a block. Only the text is copied: a new
// block starts with the default app id and token index.
void StringC::MakeCopy()
{
    if (m_pData == nullptr) {
        m_pData = sharedEmpty();
    }
    if (counted(m_pData)->GetRefCounter() > 1) {
        adoptNew(new StringDataRefCountedC(m_pData->GetString()));
    }
}

// charCount includes the terminator, while GetMaxCharCount() does not. A solely held inline block
// is therefore reused for requests up to 15 and replaced from 16 on. Either way the returned text
// is empty.
StringC::DataC* StringC::NewStr(unsigned int charCount)
{
    if (m_pData != nullptr && counted(m_pData)->GetRefCounter() == 1 &&
        m_pData->GetMaxCharCount() >= charCount) {
        m_pData->GetString()[0] = L'\0';
        return m_pData;
    }
    std::unique_ptr<StringDataRefCountedC> block(new StringDataRefCountedC(charCount));
    adoptNew(block.release());
    return m_pData;
}

// text may point into the current block: a replacement is filled before the old block is released,
// and the reuse branch moves overlapping text with wmemmove. Passing a pointer to the 'c' of a
// solely held "abcdef" moves five characters, terminator included, and leaves "cdef".
StringC::DataC* StringC::NewStr(const wchar_t* text)
{
    const bool own = m_pData != nullptr && counted(m_pData)->GetRefCounter() == 1;
    if (!own) {
        adoptNew(text == nullptr || *text == L'\0' ? sharedEmpty() : new StringDataRefCountedC(text));
    } else if (text == nullptr) {
        adoptNew(sharedEmpty());
    } else if (m_pData->GetMaxCharCount() >= lwcslen(text)) {
        if (m_pData->GetString() != text) {
            std::wmemmove(m_pData->GetString(), text, lwcslen(text) + 1);
        }
    } else {
        adoptNew(new StringDataRefCountedC(text));
    }
    return m_pData;
}

const wchar_t* StringC::text() const
{
    return m_pData != nullptr ? m_pData->GetString() : L"";
}

// Writers may overwrite or shorten the text through this pointer but not lengthen it, since a
// copied block can be sized exactly to its present text.
wchar_t* StringC::ownText()
{
    MakeCopy();
    return m_pData->GetString();
}

// Scans the text on each call, because no length is stored.
int StringC::GetLength() const
{
    return static_cast<int>(lwcslen(text()));
}

bool StringC::IsEmpty() const
{
    return text()[0] == L'\0';
}

// An index equal to the length is accepted and reads the terminator; SetAt() refuses it.
wchar_t StringC::GetAt(int index) const
{
    const int length = GetLength();
    if (index < 0 || index > length) {
        SYS_Panic("nIndex <= GetLength() && nIndex >= 0:%lx, %lx", BSS_PANIC_TYPE, index, length,
                  "Source/Bss/Bss_Uti/BSS_UTI_String", 202);
    }
    return text()[index];
}

bool StringC::EndsWith(wchar_t c) const
{
    const int length = GetLength();
    return length > 0 && text()[length - 1] == c;
}

// The result counts from the beginning of the string, not from start: L'b' in "abcb" from 2 gives
// 3. A start at or past the length gives -1.
int StringC::Find(wchar_t c, int start) const
{
    if (start < 0 || start >= GetLength()) {
        return -1;
    }
    const wchar_t* found = lwcschr(text() + start, static_cast<int>(c));
    return found != nullptr ? static_cast<int>(found - text()) : -1;
}

int StringC::Find(const StringC& s, int start) const
{
    if (start < 0 || start >= GetLength()) {
        return -1;
    }
    const wchar_t* found = lwcsstr(text() + start, s.text());
    return found != nullptr ? static_cast<int>(found - text()) : -1;
}

// The search begins at the terminator, so looking for L'\0' returns the length.
int StringC::ReverseFind(wchar_t c) const
{
    for (int i = GetLength(); i >= 0; --i) {
        if (text()[i] == c) {
            return i;
        }
    }
    return -1;
}

StringC StringC::Mid(int start, int count) const
{
    const int length = GetLength();
    if (start < 0 || start >= length) {
        return StringC();
    }
    // A negative or too large count means the rest: "hello" with start 3 and count 10 has 2
    // characters left and gives "lo". Comparing with length - start avoids an overflow in start +
    // count.
    if (count < 0 || count > length - start) {
        count = length - start;
    }
    std::wstring part(text() + start, static_cast<std::size_t>(count));
    return StringC(part);
}

unsigned short StringC::TokenIdx() const
{
    return m_pData != nullptr ? m_pData->m_usTokenIdx : 0xFFFF;
}

unsigned int StringC::AppId() const
{
    return m_pData != nullptr ? m_pData->m_uiAppId : 0;
}

int StringC::GetRefCounter() const
{
    return m_pData != nullptr ? counted(m_pData)->GetRefCounter() : 0;
}

const char* StringC::ToAscii(std::string& out) const
{
    BSS::UTI::BSS_UTI_StringCToStdString(*this, out, true);
    return out.c_str();
}

const char* StringC::ToUtf8(std::string& out) const
{
    BSS::UTI::BSS_UTI_StringCToStdString(*this, out, false);
    return out.c_str();
}

int StringC::Scan(const wchar_t* format, ...) const
{
    const wchar_t* input = text();
    while (*input == L' ') {
        ++input;
    }
    va_list args;
    va_start(args, format);
    const int n = lvswscanf(input, format, args);
    va_end(args);
    return n;
}

// Null raises an assertion and counts as unequal here, whereas Compare() and the ordering
// operators treat it as empty text.
bool StringC::operator==(const wchar_t* other) const
{
    if (other == nullptr) {
        SYS_Assert("__null != lpsz", 0, 0, "Source/Bss/Bss_Uti/BSS_UTI_String", 427);
        return false;
    }
    return lwcscmp(text(), other) == 0;
}

bool StringC::operator==(const StringC& other) const
{
    return lwcscmp(text(), other.text()) == 0;
}

int StringC::Compare(const wchar_t* other, bool caseSensitive) const
{
    if (other == nullptr) {
        other = L"";
    }
    return caseSensitive ? lwcscmp(text(), other) : lwcsicmp(text(), other);
}

// The joined text is complete before the old block is released, so more may point into this
// string. Each append copies the whole text again.
StringC& StringC::operator+=(const wchar_t* more)
{
    if (more == nullptr) {
        return *this;
    }
    const unsigned int length = lwcslen(text());
    std::unique_ptr<StringDataRefCountedC> block(new StringDataRefCountedC(length + lwcslen(more) + 1));
    lwcscpy(block->GetString(), text());
    lwcscpy(block->GetString() + length, more);
    adoptNew(block.release());
    return *this;
}

StringC& StringC::operator+=(const StringC& other)
{
    const StringC keep(other); // other may be this very string
    return *this += keep.text();
}

StringC& StringC::operator+=(wchar_t c)
{
    const wchar_t more[2] = {c, L'\0'};
    if (c == L'\0') {
        return *this;
    }
    return *this += more;
}

StringC StringC::operator+(const StringC& other) const
{
    StringC result(*this);
    result += other;
    return result;
}

StringC StringC::operator+(const wchar_t* more) const
{
    StringC result(*this);
    result += more;
    return result;
}

StringC StringC::operator+(wchar_t c) const
{
    StringC result(*this);
    result += c;
    return result;
}

void StringC::SetAt(int index, wchar_t c)
{
    const int length = GetLength();
    if (index < 0 || index >= length) {
        SYS_Panic("nIndex < GetLength() && nIndex >= 0:%lx, %lx", BSS_PANIC_TYPE, index, length,
                  "Source/Bss/Bss_Uti/BSS_UTI_String", 272);
    }
    ownText()[index] = c;
}

void StringC::ToUpper()
{
    for (wchar_t* p = ownText(); *p != L'\0'; ++p) {
        *p = ltowupper(*p);
    }
}

void StringC::ToLower()
{
    for (wchar_t* p = ownText(); *p != L'\0'; ++p) {
        *p = ltowlower(*p);
    }
}

void StringC::LTrim()
{
    wchar_t* p = ownText();
    unsigned int skip = 0;
    while (p[skip] == L' ' || p[skip] == L'\t') {
        ++skip;
    }
    if (skip > 0) {
        // The + 1 carries the terminator along, and wmemmove allows the overlap: "  ab" moves
        // three characters two places down.
        std::wmemmove(p, p + skip, lwcslen(p + skip) + 1);
    }
}

// set lists single characters and is not a suffix: L"\r\n" strips any mix of the two from the end.
void StringC::RTrim(const wchar_t* set)
{
    wchar_t* p = ownText();
    if (set == nullptr) {
        return;
    }
    unsigned int length = lwcslen(p);
    while (length > 0 && lwcschr(set, static_cast<int>(p[length - 1])) != nullptr && p[length - 1] != L'\0') {
        p[--length] = L'\0';
    }
}

void StringC::RTrim(wchar_t c)
{
    const wchar_t set[2] = {c, L'\0'};
    RTrim(set);
}

int StringC::Remove(wchar_t c)
{
    wchar_t* p = ownText();
    int removed = 0;
    // out never passes in, so no unread character is overwritten. Removing '-' from "a-b-c" leaves
    // "abc" and returns 2.
    wchar_t* out = p;
    for (const wchar_t* in = p; *in != L'\0'; ++in) {
        if (*in == c) {
            ++removed;
        } else {
            *out++ = *in;
        }
    }
    *out = L'\0';
    return removed;
}

void StringC::Replace(wchar_t from, wchar_t to)
{
    if (from == L'\0') {
        SYS_Assert("chOld != 0", 0, 0, BSS_SOURCE_FILE, __LINE__);
        return;
    }
    // If to is L'\0', the text ends at the first match.
    for (wchar_t* p = ownText(); *p != L'\0'; ++p) {
        if (*p == from) {
            *p = to;
        }
    }
}

// The tail overwrites the end of the kept part, so the result still has length characters:
// "abcdefgh" cut to 5 with "..." gives "ab...". A tail that is not shorter than length is left
// out, and a text that already fits gets none.
void StringC::Truncate(int length, const wchar_t* tail)
{
    if (length < 0 || length >= GetLength()) {
        return;
    }
    wchar_t* p = ownText();
    p[length] = L'\0';
    if (tail != nullptr) {
        const int tailLength = static_cast<int>(lwcslen(tail));
        if (tailLength < length) {
            std::wmemcpy(p + length - tailLength, tail, static_cast<std::size_t>(tailLength));
        }
    }
}

// Formatting uses up a va_list, so each attempt works on a copy. The result is stored only when
// complete, so arguments may point into this string's own text.
int StringC::Format(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    wchar_t stackBuffer[512];
    va_list attempt;
    va_copy(attempt, args);
    int n = lvswprintf(stackBuffer, 512, format, attempt);
    va_end(attempt);
    if (n >= 0 && n < 512) {
        va_end(args);
        NewStr(static_cast<const wchar_t*>(stackBuffer));
        return n;
    }
    // Wide printf functions signal a short buffer without telling the size needed, so the buffer
    // doubles from 1024 to 65536 until text and terminator fit. If none is enough, the string
    // keeps its old text and 0 is returned.
    for (std::size_t size = 1024; size <= 65536; size *= 2) {
        std::vector<wchar_t> buffer(size);
        va_copy(attempt, args);
        n = lvswprintf(buffer.data(), size, format, attempt);
        va_end(attempt);
        if (n > 0 && static_cast<std::size_t>(n) < size) {
            va_end(args);
            NewStr(static_cast<const wchar_t*>(buffer.data()));
            return n;
        }
    }
    va_end(args);
    SYS_Assert("iDynamicSize < (100 * 1024)", 0, 0, "Source/Bss/Bss_Uti/BSS_UTI_String", 681);
    return 0;
}

bool StringC::LoadTxt(unsigned int appId, unsigned int tokenIdx)
{
    const wchar_t* loaded = BSS::UTI::TokenAccessorBridgeC::getToken(appId, tokenIdx);
    if (loaded == nullptr) {
        *this = static_cast<const wchar_t*>(L"");
        return false;
    }
    // Into an own block, also for an empty text: the shared empty block is never written.
    DataC* data = NewStr(lwcslen(loaded) + 1);
    lwcscpy(data->GetString(), loaded);
    data->m_uiAppId = appId;
    // The index is kept in an unsigned short; boost::numeric_cast throws for a value out of its
    // range instead of cutting it.
    data->m_usTokenIdx = boost::numeric_cast<unsigned short>(tokenIdx);
    return true;
}

void StringC::ReadLine(std::istream& in, char delim)
{
    std::string line;
    std::getline(in, line, delim);
    *this = line.c_str();
}

void StringC::ReadLine(std::wistream& in, wchar_t delim)
{
    std::wstring line;
    std::getline(in, line, delim);
    *this = line.c_str();
}

// When no word can be read, s becomes empty, so only the stream state tells failure.
std::istream& operator>>(std::istream& in, StringC& s)
{
    std::string word;
    in >> word;
    s = word.c_str();
    return in;
}

std::wistream& operator>>(std::wistream& in, StringC& s)
{
    std::wstring word;
    in >> word;
    s = word.c_str();
    return in;
}

namespace UTL {

namespace {
// Element i of the found and which arrays stands for character i of this table.
const wchar_t kForbidden[9] = {L'<', L'>', L'|', L'"', L'\\', L'/', L':', L'*', L'?'};
}

// True means that at least one forbidden character is present. All nine flags are filled without
// stopping early, ready for NormalizeFileName().
bool VerifyFileName(const StringC& name, bool (&found)[9])
{
    bool any = false;
    for (int i = 0; i < 9; ++i) {
        found[i] = name.Find(kForbidden[i]) >= 0;
        any = any || found[i];
    }
    return any;
}

void NormalizeFileName(StringC& name, const bool (&which)[9], bool replace, wchar_t with)
{
    for (int i = 0; i < 9; ++i) {
        if (!which[i]) {
            continue;
        }
        if (replace) {
            name.Replace(kForbidden[i], with);
        } else {
            name.Remove(kForbidden[i]);
        }
    }
}

} // namespace UTL
