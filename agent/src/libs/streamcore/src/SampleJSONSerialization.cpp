/*
 * Writes a sample as one JSON object with a member per entry, keyed by the entry's name. String
 * entries become JSON strings, and other entries a bare value, or an array from two elements up.
 * toJson builds the whole text in memory, and transform then writes it to the output in one call,
 * so nothing is written if building it throws.
 */
#include <arvolt/streamcore/SampleJSONSerialization.h>

#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamType.h>

#include "ElementText.h"

#include <cmath>
#include <cstdint>

namespace arvolt {

namespace {

using core::streamcore::Sample;

// Length of the well-formed UTF-8 sequence at text[at], or 0 when the bytes there are not one
// (overlong forms, surrogates and code points above U+10FFFF included).
std::size_t utf8SequenceLength(std::string const& text, std::size_t at)
{
    auto const byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char const lead = byte(at);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // C0 and C1 are left out because they could only begin overlong forms of code points below
    // 0x80.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 followed by less than A0 would be overlong, and ED followed by more than 9F a
        // surrogate: ED A0 80 would spell U+D800.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // F0 followed by less than 90 would spell a code point below U+10000, and F4 followed by
        // more than 8F one above U+10FFFF.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are looked at.
    if (text.size() - at < length) {
        return 0;
    }
    if (byte(at + 1) < low || byte(at + 1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

void appendUnicodeEscape(std::string& out, unsigned char byte)
{
    static char const digits[] = "0123456789abcdef";
    out += "\\u00";
    out += digits[byte >> 4];
    out += digits[byte & 0x0F];
}

// JSON string content. Quotes, backslashes and control characters are escaped; well-formed UTF-8
// passes through. A byte that is not part of well-formed UTF-8 has no JSON spelling of its own, so
// it is written as the code point of the same number.
void appendEscaped(std::string& out, std::string const& text)
{
    for (std::size_t at = 0; at < text.size();) {
        unsigned char const c = static_cast<unsigned char>(text[at]);
        if (c >= 0x80) {
            std::size_t const length = utf8SequenceLength(text, at);
            if (length == 0) {
                appendUnicodeEscape(out, c);
                ++at;
            } else {
                out.append(text, at, length);
                at += length;
            }
            continue;
        }
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                appendUnicodeEscape(out, c);
            } else {
                out += static_cast<char>(c);
            }
        }
        ++at;
    }
}

// JSON has no spelling for NaN or the infinities.
void appendElement(std::string& out, Sample const& sample, std::uint16_t entry, unsigned element)
{
    // Among the numeric types only the floating-point ones can hold such values, so the others go
    // straight to the text conversion.
    switch (sample.GetStreamType()->GetType(entry)) {
    case BaseType::Float:
        if (!std::isfinite(sample.GetFloat(entry, element))) {
            out += "null";
            return;
        }
        break;
    case BaseType::Double:
        if (!std::isfinite(sample.GetDouble(entry, element))) {
            out += "null";
            return;
        }
        break;
    default:
        break;
    }
    core::streamcore::appendElementText(out, sample, entry, element);
}

} // namespace

std::string SampleJSONSerialization::toJson(Sample const& sample)
{
    std::string text = "{";
    auto const* type = sample.GetStreamType();
    // A sample without a type counts as having no entries and comes out as {}.
    std::uint16_t const entries = type != nullptr ? type->GetNumEntries() : 0;
    for (std::uint16_t entry = 0; entry < entries; ++entry) {
        text += '"';
        appendEscaped(text, type->getEntry(entry).name);
        text += "\":";
        unsigned const size = sample.GetSize(entry);
        if (type->GetType(entry) == BaseType::String) {
            text += '"';
            appendEscaped(text, sample.GetString(entry));
            text += '"';
        } else if (size < 2) {
            appendElement(text, sample, entry, 0);
        } else {
            text += "[ ";
            for (unsigned element = 0; element < size; ++element) {
                appendElement(text, sample, entry, element);
                // The elements 1, 2 and 3 come out as [ 1,2,3 ], the last one closing the array.
                text += element + 1 < size ? "," : " ]";
            }
        }
        text += ',';
    }
    // Each member ends with a comma, so the last comma is turned into the closing brace. Without
    // members the text is still the lone opening brace, and the closing one is appended.
    if (text.back() == ',') {
        text.back() = '}';
    } else {
        text += '}';
    }
    return text;
}

TransformResult SampleJSONSerialization::transform(SampleSerializationData& data)
{
    std::string const text = toJson(data.args.sample);
    data.out.write(text.data(), static_cast<std::streamsize>(text.size()));
    return {};
}

} // namespace arvolt
