#pragma once

namespace arvolt {
namespace stash {

// Global stash.
constexpr char const* CLIENT_ID = "client_id";
constexpr char const* STREAM_REPOSITORY = "globalStreamRepo";
constexpr char const* TYPE_REPOSITORY = "descInstPtr";
constexpr char const* LOGGER = "loggerPtr";
constexpr char const* CALLER_ID = "callerIdPtr";
constexpr char const* ACCESSOR_REPOSITORY = "dataGetRepo_DQcHAwUIAQE";

// Heap stash: the triggering sample.
constexpr char const* SAMPLE_STREAM_NAME = "sampleName_BgcPBgIGDwo";
constexpr char const* SAMPLE_TIME_STAMP = "TimeStamp";

// A StreamAccessor's stream.
constexpr char const* ACCESSOR_STREAM = "Data_AQkNBwcODAU";

} // namespace stash
} // namespace arvolt
