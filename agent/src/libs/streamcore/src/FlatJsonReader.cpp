#include "FlatJsonReader.h"

#include <arvolt/streamcore/BaseType.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamType.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <vector>

namespace arvolt {
namespace core {
namespace streamcore {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The entry types whose elements take a JSON number as they are; a Float would round twice on the
// general path (through the double's shortest text), so it stays there.
bool isInteger(BaseType type)
{
    switch (type) {
    case BaseType::Int8:
    case BaseType::Int16:
    case BaseType::Int32:
    case BaseType::Int64:
    case BaseType::UInt8:
    case BaseType::UInt16:
    case BaseType::UInt32:
    case BaseType::UInt64:
        return true;
    default:
        return false;
    }
}

// The entries a text has named so far: a bit each for the first 64, so the usual few cost no
// allocation, and a list for the rest.
class SeenEntries
{
public:
    // False when the entry was named before.
    bool add(std::uint16_t entry)
    {
        if (entry < 64) {
            std::uint64_t const bit = std::uint64_t(1) << entry;
            bool const fresh = (low_ & bit) == 0;
            low_ |= bit;
            return fresh;
        }
        if (std::find(high_.begin(), high_.end(), entry) != high_.end()) {
            return false;
        }
        high_.push_back(entry);
        return true;
    }

private:
    std::uint64_t low_ = 0;
    std::vector<std::uint16_t> high_;
};

} // namespace

FlatJsonReader::FlatJsonReader(std::string const& text) : at_(text.data()), end_(text.data() + text.size()) {}

bool FlatJsonReader::read(Sample& sample)
{
    StreamType const* type = sample.GetStreamType();
    if (type == nullptr || !take('{')) {
        return false;
    }
    // A key given twice keeps only its last value there, whatever the first did to the entry.
    SeenEntries seen;
    if (!take('}')) {
        do {
            char const* begin = nullptr;
            char const* end = nullptr;
            if (!plainString(begin, end) || !take(':')) {
                return false;
            }
            std::uint16_t const entry = sample.tryEntryId(std::string(begin, end));
            if (entry == StreamType::invalidEntryId) {
                return false;
            }
            if (!seen.add(entry) || !value(sample, entry)) {
                return false;
            }
        } while (take(','));
        if (!take('}')) {
            return false;
        }
    }
    skipSpace();
    return at_ == end_;
}

void FlatJsonReader::skipSpace()
{
    while (at_ != end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) {
        ++at_;
    }
}

bool FlatJsonReader::take(char c)
{
    skipSpace();
    if (at_ != end_ && *at_ == c) {
        ++at_;
        return true;
    }
    return false;
}

// Printable ASCII without escapes; anything else is the general path's to judge.
bool FlatJsonReader::plainString(char const*& begin, char const*& end)
{
    if (!take('"')) {
        return false;
    }
    begin = at_;
    while (at_ != end_ && *at_ != '"') {
        if (*at_ == '\\' || *at_ < 0x20 || *at_ > 0x7E) {
            return false;
        }
        ++at_;
    }
    if (at_ == end_) {
        return false;
    }
    end = at_++;
    return true;
}

// JSON's number grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool FlatJsonReader::number(char const*& begin, char const*& end, bool& integer)
{
    skipSpace();
    begin = at_;
    char const* p = at_;
    if (p != end_ && *p == '-') {
        ++p;
    }
    if (p == end_ || !isDigit(*p)) {
        return false;
    }
    if (*p++ != '0') {
        while (p != end_ && isDigit(*p)) {
            ++p;
        }
    }
    integer = true;
    if (p != end_ && *p == '.') {
        integer = false;
        if (++p == end_ || !isDigit(*p)) {
            return false;
        }
        while (p != end_ && isDigit(*p)) {
            ++p;
        }
    }
    if (p != end_ && (*p == 'e' || *p == 'E')) {
        integer = false;
        if (++p != end_ && (*p == '+' || *p == '-')) {
            ++p;
        }
        if (p == end_ || !isDigit(*p)) {
            return false;
        }
        while (p != end_ && isDigit(*p)) {
            ++p;
        }
    }
    at_ = end = p;
    return true;
}

bool FlatJsonReader::element(Sample& sample, std::uint16_t entry, unsigned index)
{
    BaseType const type = sample.GetStreamType()->GetType(entry);
    char const* begin = nullptr;
    char const* end = nullptr;
    bool integer = false;
    if (!number(begin, end, integer)) {
        return false;
    }
    if (type == BaseType::Double) {
        double parsed = 0;
        if (std::from_chars(begin, end, parsed).ec != std::errc()) {
            return false;
        }
        sample.Set(entry, index, parsed);
        return true;
    }
    // An integer literal reaches the entry as the same text the general path hands it: one that
    // the parser keeps as a 64-bit integer and writes back unchanged (no "-0", at most 18 digits).
    std::size_t const digits = static_cast<std::size_t>(end - begin) - (*begin == '-' ? 1 : 0);
    if (integer && isInteger(type) && digits <= 18 && !(digits == 1 && *begin == '-' && begin[1] == '0')) {
        sample.Set(entry, index, std::string(begin, end));
        return true;
    }
    return false;
}

bool FlatJsonReader::value(Sample& sample, std::uint16_t entry)
{
    BaseType const type = sample.GetStreamType()->GetType(entry);
    skipSpace();
    if (at_ == end_) {
        return false;
    }
    if (type == BaseType::String) {
        char const* begin = nullptr;
        char const* end = nullptr;
        if (!plainString(begin, end)) {
            return false;
        }
        sample.Set(entry, std::string(begin, end));
        return true;
    }
    if (type == BaseType::Bool) {
        for (bool const word : {true, false}) {
            std::size_t const length = word ? 4 : 5;
            if (static_cast<std::size_t>(end_ - at_) >= length &&
                std::string(at_, length) == (word ? "true" : "false")) {
                // A single value sets element 0, which an empty entry does not have.
                if (sample.GetSize(entry) == 0) {
                    return false;
                }
                at_ += length;
                sample.Set(entry, 0, word);
                return true;
            }
        }
        return false;
    }
    if (*at_ != '[') {
        return sample.GetSize(entry) != 0 && element(sample, entry, 0);
    }
    ++at_;
    // The entry takes the array's length before its elements are written, as on the general path;
    // the elements are counted first so that a long array resizes once.
    char const* const start = at_;
    unsigned count = 0;
    if (!take(']')) {
        do {
            char const* begin = nullptr;
            char const* end = nullptr;
            bool integer = false;
            if (!number(begin, end, integer)) {
                return false;
            }
            ++count;
        } while (take(','));
        if (!take(']')) {
            return false;
        }
    }
    char const* const after = at_;
    at_ = start;
    sample.Resize(entry, count);
    if (sample.GetSize(entry) != count) {
        return false;
    }
    for (unsigned i = 0; i < count; ++i) {
        if (!element(sample, entry, i) || !(i + 1 < count ? take(',') : true)) {
            return false;
        }
    }
    at_ = after;
    return true;
}

} // namespace streamcore
} // namespace core
} // namespace arvolt
