#pragma once

#include <istream>

namespace arvolt {

namespace core {
namespace streamcore {
class Sample;
}
} // namespace core

// Takes everything left in a payload as the text of entry 0.
class RawDeserializer
{
public:
    void readRawData(std::istream& in, core::streamcore::Sample& sample);
};

} // namespace arvolt
