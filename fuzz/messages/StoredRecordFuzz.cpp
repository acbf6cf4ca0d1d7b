// Sequence and entry records are read back from the SD card, where any bytes may end up: a record
// either fails to parse or parses into one that writes and re-reads to the same bytes.
#include <messages/app.pb.h>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/stubs/logging.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

std::string written(const google::protobuf::Message& message)
{
    std::string bytes;
    {
        google::protobuf::io::StringOutputStream stream(&bytes);
        google::protobuf::io::CodedOutputStream coded(&stream);
        coded.SetSerializationDeterministic(true);
        message.SerializeToCodedStream(&coded);
    }
    return bytes;
}

template <typename Record> void checkRecord(const std::string& input)
{
    Record record;
    if (!record.ParseFromString(input))
        return;
    const std::string once = written(record);
    Record again;
    if (!again.ParseFromString(once) || written(again) != once)
        std::abort();
}

} // namespace

// A string field that is not UTF-8 makes the library log an error per parse; the failed parse is what
// counts here, and the log lines would drown the fuzzer's own output.
static void quiet(google::protobuf::LogLevel, const char*, int, const std::string&) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static google::protobuf::LogHandler* const previous = google::protobuf::SetLogHandler(&quiet);
    (void)previous;
    const std::string input(reinterpret_cast<const char*>(data), size);
    checkRecord<tavrino::app::SeqInfoMessage>(input);
    checkRecord<tavrino::app::DataEntryReply>(input);
    return 0;
}
