/*
 * Drains a stream to its end in chunks, the last short one included, and stores the bytes as entry
 * 0's text.
 */
#include <arvolt/streamcore/RawDeserializer.h>

#include <arvolt/streamcore/Sample.h>

#include <string>

namespace arvolt {

void RawDeserializer::readRawData(std::istream& in, core::streamcore::Sample& sample)
{
    std::string text;
    char chunk[4096];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        text.append(chunk, static_cast<std::size_t>(in.gcount()));
    }
    sample.Set(0, text);
}

} // namespace arvolt
