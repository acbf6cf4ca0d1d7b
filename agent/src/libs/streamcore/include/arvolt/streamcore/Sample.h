#pragma once

#include <arvolt/serialization/ISerializable.h>
#include <arvolt/serialization/Serializer.h>
#include <arvolt/streamcore/BaseType.h>
#include <arvolt/streamcore/TypeMismatchException.h>

#include <Poco/JSON/Object.h>
#include <Poco/Timestamp.h>

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace arvolt {
namespace core {
namespace streamcore {

class StreamType;

// One time-stamped record of a stream type: an offset table over one data buffer, entry i
// holding the bytes from offsets[i] up to offsets[i+1]. The type must outlive its samples.
class Sample : public serialization::ISerializable
{
public:
    // The type's initial layout, all zero; stamped now or with the given time.
    explicit Sample(StreamType* type);
    Sample(StreamType* type, Poco::Timestamp const& timeStamp);
    // The initial layout, then the binary form; throws std::invalid_argument on a malformed form.
    Sample(StreamType* type, std::vector<unsigned char> const& bytes, Poco::Timestamp const& timeStamp);
    // From the configuration-node form ("TimeStamp", "Entries" of "Key"/"Value" records).
    Sample(StreamType* type, serialization::Serializer<serialization::NodeRef> const& serializer,
           serialization::INode const& node);
    Sample(Sample const& other);
    Sample& operator=(Sample const& other);
    ~Sample() override;

    // Configuration-node form.
    void Serialize(serialization::Serializer<serialization::NodeRef> const& serializer,
                   serialization::INode& node) const override;

    virtual std::string GetString(std::uint16_t entry) const;
    virtual int GetInt32(std::uint16_t entry, unsigned index) const;
    virtual unsigned GetUInt32(std::uint16_t entry, unsigned index) const;
    virtual void Set(std::uint16_t entry, unsigned index, int value);
    virtual void Set(std::uint16_t entry, unsigned index, unsigned value);
    // Parses the text by the entry's own type into that element.
    virtual void Set(std::uint16_t entry, unsigned index, std::string const& text);
    // Text as well; without it a literal would choose the bool writer.
    void Set(std::uint16_t entry, unsigned index, char const* text);
    virtual std::uint16_t EntryId(std::string const& name) const; // EntryNotFoundException

    std::uint16_t tryEntryId(std::string const& name) const; // or StreamType::invalidEntryId

    StreamType* GetStreamType() const;
    Poco::Timestamp GetTimeStamp() const;

    unsigned GetSize(std::uint16_t entry) const;
    // Sets the element count of one entry; added elements are zero. An entry index out of range,
    // or a size the 32-bit offsets cannot express, changes nothing.
    void Resize(std::uint16_t entry, unsigned count);

    signed char GetInt8(std::uint16_t entry, unsigned index) const;
    short GetInt16(std::uint16_t entry, unsigned index) const;
    long long GetInt64(std::uint16_t entry, unsigned index) const;
    unsigned char GetUInt8(std::uint16_t entry, unsigned index) const;
    unsigned short GetUInt16(std::uint16_t entry, unsigned index) const;
    unsigned long long GetUInt64(std::uint16_t entry, unsigned index) const;
    float GetFloat(std::uint16_t entry, unsigned index) const;
    double GetDouble(std::uint16_t entry, unsigned index) const;
    bool GetBool(std::uint16_t entry, unsigned index) const;

    void Set(std::uint16_t entry, unsigned index, signed char value);
    void Set(std::uint16_t entry, unsigned index, short value);
    void Set(std::uint16_t entry, unsigned index, long long value);
    void Set(std::uint16_t entry, unsigned index, unsigned char value);
    void Set(std::uint16_t entry, unsigned index, unsigned short value);
    void Set(std::uint16_t entry, unsigned index, unsigned long long value);
    void Set(std::uint16_t entry, unsigned index, float value);
    void Set(std::uint16_t entry, unsigned index, double value);
    void Set(std::uint16_t entry, unsigned index, bool value);

    // The entry becomes exactly these bytes (String or Int8 entries).
    void Set(std::uint16_t entry, std::string const& text);
    void Set(std::uint16_t entry, std::pair<char*, char*> const& range);
    // The entry's bytes inside the buffer, both null when empty; valid until the next resize,
    // string Set, Deserialize, assignment or destruction.
    std::pair<char*, char*> getTempString(std::uint16_t entry);

    bool operator==(Sample const& other) const;
    bool operator!=(Sample const& other) const;

    // Binary form: the N+1 offsets (32-bit, host order), then the data buffer. It carries neither
    // the type nor the time stamp.
    void Serialize(std::ostream& out) const;
    void Serialize(std::vector<unsigned char>& out) const; // appends
    // A short or inconsistent form fails the stream and leaves the sample unchanged.
    void Deserialize(std::istream& in);
    // A short or inconsistent form throws std::invalid_argument and leaves the sample unchanged.
    void Deserialize(std::vector<unsigned char> const& bytes);
    std::size_t GetSerializedSizeInBytes() const;

private:
    struct Data;
    struct Unfilled
    {
    };
    friend Sample unfilledSample(StreamType* type);

    // The type's offsets without a data buffer: only for a sample whose bytes are read next.
    Sample(StreamType* type, Unfilled);

    void initialise(StreamType* type, Poco::Timestamp const& timeStamp, bool withBuffer = true);
    template <class T> T read(std::uint16_t entry, unsigned index, BaseType access) const;
    template <class T> void write(std::uint16_t entry, unsigned index, BaseType access, T value);
    unsigned char* element(std::uint16_t entry, unsigned index) const;
    BaseType entryType(std::uint16_t entry) const;
    std::uint32_t offsetCount() const;
    void setBytes(std::uint16_t entry, char const* begin, std::size_t length);

    std::unique_ptr<Data> data_;
};

// Text of one element by the entry's type; an entry index of StreamType::invalidEntryId gives "".
std::string ToString(Sample const* sample, std::uint16_t entry, unsigned element);
std::string ToString(Sample const* sample, std::string const& entryName, unsigned element);

// Number text: enough significant digits for floating-point values to read back exactly.
template <class T> std::string ToString(T const& value);
template <> std::string ToString<int>(int const& value);
template <> std::string ToString<unsigned int>(unsigned int const& value);

// Parses text as an element of that type into storage of its element size.
void SetFromString(BaseType type, std::string const& text, void* element);

// Sets the entries named by the object's members (nested objects by their own members).
void fromJSON(Sample& sample, Poco::JSON::Object::Ptr const& object);

} // namespace streamcore
} // namespace core
} // namespace arvolt
