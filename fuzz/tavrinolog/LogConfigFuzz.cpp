// Text from outside the program: configuration records (from the Redis channel and hash) and stored
// records read back. Also writes the text as a record's message: the record must stay JSON of at most
// 1299 characters ending with the closing quotation mark and brace.
#include "tavrinolog/LogRecord.h"
#include "tavrinolog/TavrinoLoggerPimpl.h"

#include <cjson/cJSON.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static tgx::TavrinoLoggerPimpl store("fuzz");
    const std::string text(reinterpret_cast<const char*>(data), size);

    store.evaluateConfig(text.c_str(), false);
    std::map<std::string, std::string> entry;
    tgx::json2Entry(entry, text.c_str());

    std::string escaped;
    tgx::LogRecord::escape(text.data(), text.size(), escaped);
    char record[tgx::LogRecord::BUFFER_SIZE];
    const tgx::LogRecord::Fields fields{1797520000.123456, 1234.5678, 4242, "fuzz", "INFO", "fuzz", "fuzz"};
    const std::size_t length = tgx::LogRecord::format(record, fields, escaped);
    if (length > 1299 || std::strlen(record) != length || std::strcmp(record + length - 2, "\"}") != 0) {
        std::abort();
    }
    cJSON* parsed = cJSON_Parse(record);
    if (parsed == nullptr) {
        std::abort();
    }
    cJSON_Delete(parsed);
    return 0;
}
