#pragma once

#include "TestToolParams.h"

namespace tgx {
class DataDirectory;
class EdmScan;
} // namespace tgx

// What the measurement cycle hands its data consumer; the consumer writes result, gains and missing,
// which the cycle reads after waiting for it.
struct ConsumerContext
{
    tgx::EdmScan& scan;
    tgx::DataDirectory* dataDirectory;
    const TestToolParams& params;
    int& result;
    GainCounters& gains;
    int& missing;
};

// Drains the capture's chunks: prints, counts and checks them and, with saveData, stores them as one
// scan entry. Runs as the cycle's consumer task.
void measurementDataConsumer(ConsumerContext context);

// The stored chunk header: type, header length 8, 1, 1, payload length (little-endian).
constexpr unsigned char c_chunkTypeDistance = 1;
constexpr unsigned char c_chunkTypeRaw = 3;
constexpr unsigned c_chunkHeaderSize = 8;
