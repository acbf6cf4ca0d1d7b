/*
 * Converts between script values and sample entries in both directions. Towards a sample,
 * setSampleEntryValue looks at the kind of the value on top of the stack and hands numbers and
 * arrays to its two helpers, with the array helper calling back once per element. Towards a
 * script, setJSSampleEntryValue turns one entry into a property, and addSample uses it to lay a
 * whole sample out in the heap stash. The setters read the top value and leave it there, so their
 * callers pop it.
 */
#include "JSHelper.h"
#include "StashKeys.h"

#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamType.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace arvolt {

namespace {

using core::streamcore::Sample;

// Truncation toward zero, held inside the target's range (NaN gives 0), so that no value of a
// script can make the conversion undefined.
template <class T> T truncated(double value)
{
    if (std::isnan(value)) {
        return 0;
    }
    double const t = std::trunc(value);
    // For an unsigned target the minimum is 0, so -5 gives 0. For long long, -2.9 is first
    // truncated to -2 and passes both range checks.
    if (t <= static_cast<double>(std::numeric_limits<T>::min())) {
        return std::numeric_limits<T>::min();
    }
    // 2^63 and 2^64 are exact doubles; anything at or above them does not fit.
    if (t >= static_cast<double>(std::numeric_limits<T>::max())) {
        return std::numeric_limits<T>::max();
    }
    return static_cast<T>(t);
}

BaseType entryType(Sample const& sample, std::uint16_t entry)
{
    return sample.GetStreamType()->GetType(entry);
}

// Pushes exactly one value for every type, undefined for those not listed, because the callers
// store the top of the stack as a property right afterwards.
void pushElement(duk_context* ctx, Sample const& sample, std::uint16_t entry, unsigned index)
{
    switch (entryType(sample, entry)) {
    case BaseType::Int8:
        duk_push_int(ctx, sample.GetInt8(entry, index));
        break;
    case BaseType::Int16:
        duk_push_int(ctx, sample.GetInt16(entry, index));
        break;
    case BaseType::Int32:
        duk_push_int(ctx, sample.GetInt32(entry, index));
        break;
    case BaseType::UInt8:
        duk_push_uint(ctx, sample.GetUInt8(entry, index));
        break;
    case BaseType::UInt16:
        duk_push_uint(ctx, sample.GetUInt16(entry, index));
        break;
    case BaseType::UInt32:
        duk_push_uint(ctx, sample.GetUInt32(entry, index));
        break;
    case BaseType::Int64:
        // A script number is a double, so integers beyond 2^53 may be rounded: 9007199254740993
        // arrives as 9007199254740992.
        duk_push_number(ctx, static_cast<double>(sample.GetInt64(entry, index)));
        break;
    case BaseType::UInt64:
        duk_push_number(ctx, static_cast<double>(sample.GetUInt64(entry, index)));
        break;
    case BaseType::Float:
        duk_push_number(ctx, sample.GetFloat(entry, index));
        break;
    case BaseType::Double:
        duk_push_number(ctx, sample.GetDouble(entry, index));
        break;
    case BaseType::Bool:
        duk_push_boolean(ctx, sample.GetBool(entry, index));
        break;
    default:
        duk_push_undefined(ctx);
        break;
    }
}

} // namespace

// The id is written only on success; for an unknown name the caller's variable keeps its value.
bool JSHelper::tryGetEntryId(Sample const& sample, std::string const& name, std::uint16_t& id)
{
    std::uint16_t const found = sample.tryEntryId(name);
    if (found == core::streamcore::StreamType::invalidEntryId) {
        return false;
    }
    id = found;
    return true;
}

// A value that does not fit the entry's type, such as a string for a Bool entry, leaves the entry
// untouched and raises no error. The same holds for null, undefined and plain objects.
void JSHelper::setSampleEntryValue(duk_context* ctx, Sample& sample, std::uint16_t entry, unsigned index,
                                   bool allowArray)
{
    BaseType const type = entryType(sample, entry);
    if (duk_is_string(ctx, -1)) {
        if (type == BaseType::String) {
            char const* text = duk_get_string(ctx, -1);
            // The index plays no part for text, and the copy ends at the first NUL character.
            sample.Set(entry, std::string(text, std::strlen(text)));
        }
    } else if (duk_is_boolean(ctx, -1)) {
        if (type == BaseType::Bool) {
            sample.Set(entry, index, static_cast<bool>(duk_get_boolean(ctx, -1)));
        }
    } else if (duk_is_number(ctx, -1)) {
        setSampleEntryNumberValue(ctx, sample, entry, index);
    } else if (duk_is_array(ctx, -1) && allowArray) {
        setSampleEntryArrayValue(ctx, sample, entry);
    }
}

// The narrow integer types do not all treat out-of-range numbers alike. duk_to_int and duk_to_uint
// clamp to the range of their result type, while duk_to_uint16 and duk_to_uint32 wrap around.
void JSHelper::setSampleEntryNumberValue(duk_context* ctx, Sample& sample, std::uint16_t entry,
                                         unsigned index)
{
    switch (entryType(sample, entry)) {
    case BaseType::Int8:
        // The mask keeps the low eight bits: 300 is 0x12C and becomes 44, and 200 becomes -56.
        sample.Set(entry, index, static_cast<signed char>(duk_to_int(ctx, -1) & 0xFF));
        break;
    case BaseType::Int16:
        sample.Set(entry, index, static_cast<short>(duk_to_int(ctx, -1) & 0xFFFF));
        break;
    case BaseType::Int32:
        sample.Set(entry, index, static_cast<int>(duk_to_int(ctx, -1)));
        break;
    case BaseType::UInt8:
        // A negative number is clamped to 0 before the mask, so -1 gives 0, whereas the UInt16
        // case below turns -1 into 65535.
        sample.Set(entry, index, static_cast<unsigned char>(duk_to_uint(ctx, -1) & 0xFFu));
        break;
    case BaseType::UInt16:
        sample.Set(entry, index, static_cast<unsigned short>(duk_to_uint16(ctx, -1)));
        break;
    case BaseType::UInt32:
        sample.Set(entry, index, static_cast<unsigned>(duk_to_uint32(ctx, -1)));
        break;
    case BaseType::Int64:
        // The 64-bit types read the double directly, since the integer conversions of the script
        // engine stop at smaller ranges.
        sample.Set(entry, index, truncated<long long>(duk_get_number(ctx, -1)));
        break;
    case BaseType::UInt64:
        sample.Set(entry, index, truncated<unsigned long long>(duk_get_number(ctx, -1)));
        break;
    case BaseType::Float:
        sample.Set(entry, index, static_cast<float>(duk_get_number(ctx, -1)));
        break;
    case BaseType::Double:
        sample.Set(entry, index, static_cast<double>(duk_get_number(ctx, -1)));
        break;
    default:
        break;
    }
}

// Walks the array twice: the entry must have its final size before elements are written, and only
// the first pass tells how many there are. Holes are not counted and the rest closes up, so an
// array with values 5 and 7 at indices 0 and 2 fills elements 0 and 1.
void JSHelper::setSampleEntryArrayValue(duk_context* ctx, Sample& sample, std::uint16_t entry)
{
    duk_enum(ctx, -1,
             DUK_ENUM_OWN_PROPERTIES_ONLY | DUK_ENUM_ARRAY_INDICES_ONLY | DUK_ENUM_SORT_ARRAY_INDICES);
    unsigned count = 0;
    // Without values, each step pushes only the key, so a single pop is enough here; the second
    // pass pushes key and value and pops two.
    while (duk_next(ctx, -1, 0)) {
        ++count;
        duk_pop(ctx);
    }
    duk_pop(ctx);
    // An empty array leaves the entry's size and content as they were.
    if (count == 0) {
        return;
    }
    sample.Resize(entry, count);
    duk_enum(ctx, -1,
             DUK_ENUM_OWN_PROPERTIES_ONLY | DUK_ENUM_ARRAY_INDICES_ONLY | DUK_ENUM_SORT_ARRAY_INDICES);
    // The bound is tested before duk_next, so no pair is left on the stack when the loop ends, and
    // writes stay inside the resized entry.
    for (unsigned element = 0; element < count && duk_next(ctx, -1, 1); ++element) {
        setSampleEntryValue(ctx, sample, entry, element, false);
        duk_pop_2(ctx);
    }
    duk_pop(ctx);
}

void JSHelper::setJSSampleEntryValue(duk_context* ctx, duk_idx_t targetIndex, Sample const& sample,
                                     std::uint16_t entry)
{
    // A relative index such as -1 would point elsewhere once values are pushed, so it is made
    // absolute first.
    duk_idx_t const target = duk_normalize_index(ctx, targetIndex);
    std::string const name = sample.GetStreamType()->getEntry(entry).name;
    if (entryType(sample, entry) == BaseType::String) {
        std::string const text = sample.GetString(entry);
        duk_push_lstring(ctx, text.data(), text.size());
    } else {
        unsigned const size = sample.GetSize(entry);
        // One element becomes a plain value, not an array of length 1, so a script sees a number
        // or an array depending on the current size.
        if (size == 1) {
            pushElement(ctx, sample, entry, 0);
        } else {
            // Also for no elements: an empty array keeps the property's kind.
            duk_idx_t const array = duk_push_array(ctx);
            for (unsigned element = 0; element < size; ++element) {
                pushElement(ctx, sample, entry, element);
                duk_put_prop_index(ctx, array, element);
            }
        }
    }
    duk_put_prop_lstring(ctx, target, name.data(), name.size());
}

// Writes into the heap stash without clearing it: properties of an earlier sample stay unless this
// one has an entry of the same name. Entries are written last, so one called "TimeStamp" replaces
// the time set here.
void JSHelper::addSample(duk_hthread* ctx, Sample const& sample, std::string const& streamName)
{
    duk_push_heap_stash(ctx);
    duk_idx_t const stash = duk_get_top_index(ctx);
    duk_push_lstring(ctx, streamName.data(), streamName.size());
    // The local variable does not hide the namespace, because a name before :: is looked up only
    // among namespaces and types.
    duk_put_prop_string(ctx, stash, stash::SAMPLE_STREAM_NAME);
    // The division comes before the cast and drops the remainder: 1500999 microseconds become 1500
    // milliseconds.
    duk_push_number(ctx, static_cast<double>(sample.GetTimeStamp().epochMicroseconds() / 1000));
    duk_put_prop_string(ctx, stash, stash::SAMPLE_TIME_STAMP);
    for (std::uint16_t entry = 0; entry < sample.GetStreamType()->GetNumEntries(); ++entry) {
        setJSSampleEntryValue(ctx, stash, sample, entry);
    }
    duk_pop(ctx);
}

} // namespace arvolt
