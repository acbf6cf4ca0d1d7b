#pragma once

#include <string>

namespace arvolt {
namespace core {
namespace streamcore {

class Sample;

// Reads the JSON form the agents write (SampleJSONSerialization) straight into a sample: one object
// of plain keys whose values are numbers or arrays of numbers for number entries, plain ASCII text
// for String entries and true or false for Bool entries. It gives the same sample as fromJSON on
// Poco's parse of the text, without building the parse tree and a text per number. Anything else
// (a nested object, an escape, null, a number for a String entry, a Float entry, an unknown key)
// is left to that general path: read returns false, and the sample may be half written then.
class FlatJsonReader
{
public:
    explicit FlatJsonReader(std::string const& text);
    bool read(Sample& sample);

private:
    void skipSpace();
    bool take(char c);
    bool plainString(char const*& begin, char const*& end);
    bool number(char const*& begin, char const*& end, bool& integer);
    bool value(Sample& sample, unsigned short entry);
    bool element(Sample& sample, unsigned short entry, unsigned index);

    char const* at_;
    char const* end_;
};

} // namespace streamcore
} // namespace core
} // namespace arvolt
