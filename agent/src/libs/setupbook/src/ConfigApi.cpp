/*
 * C entry points that load, create, save and destroy a configuration and explain errors. Arguments
 * are checked first, then the work runs inside tryCatch, which turns exceptions into status codes.
 * Failures on that path also record a message for the calling thread, which avc_last_error_str
 * returns. avc_strerror depends only on the status code and gives a fixed text.
 */
#include <arvolt/setupbook/AvcConfig.h>
#include <arvolt/setupbook/ErrorHandling.h>
#include <arvolt/setupbook/setupbook.h>

#include <cstring>

namespace {

// Returns string literals, so the result needs no release. Null marks a code without a text, which
// avc_strerror reports as AVC_INVALID_PARAM.
char const* statusText(int status)
{
    switch (status) {
    case AVC_SUCCESS:
        return "Success";
    case AVC_UNKNOWN_ERROR:
        return "Unknown error";
    case AVC_CONFIG_MALFORMED:
        return "Config malformed";
    case AVC_INVALID_PARAM:
        return "Invalid param";
    case AVC_NOT_IMPLEMENTED:
        return "Not implemented";
    case AVC_BUFFER_TOO_SHORT:
        return "Buffer too short";
    case AVC_OUT_OF_MEMORY:
        return "Out of memory";
    default:
        return nullptr;
    }
}

} // namespace

extern "C" {

int avc_config_load_from_file(AvcConfig** config, const char* filename)
{
    if (config == nullptr)
        return returnError(AVC_INVALID_PARAM, "AvcConfig must be an initialized placeholder");
    if (filename == nullptr)
        return returnError(AVC_INVALID_PARAM, "Filename cannot be NULL");
    // The output is assigned only after loading has returned, so a failure leaves the caller's
    // pointer unchanged. On success the caller owns the object and releases it with
    // avc_config_destroy.
    return tryCatch([&] {
        *config = AvcConfig::loadFromFile(filename);
        return AVC_SUCCESS;
    });
}

int avc_config_create_from_string(AvcConfig** config, const char* content, unsigned int length)
{
    if (config == nullptr)
        return returnError(AVC_INVALID_PARAM, "AvcConfig must be an initialized placeholder");
    if (content == nullptr)
        return returnError(AVC_INVALID_PARAM, "Configuration content cannot be NULL");
    return tryCatch([&] {
        *config = AvcConfig::createFromString(content, length);
        return AVC_SUCCESS;
    });
}

void avc_config_destroy(AvcConfig* config)
{
    // Deleting null does nothing, so a null config is accepted.
    delete config;
}

int avc_config_save_to_string(char** output, const AvcConfig* config)
{
    if (config == nullptr)
        return returnError(AVC_INVALID_PARAM, "AvcConfig must be initialized");
    if (output == nullptr)
        return returnError(AVC_INVALID_PARAM, "Output must be an initialized placeholder");
    return tryCatch([&] {
        // The text is built completely before the output is written, so a failed save leaves the
        // output pointer untouched.
        duplicateString(config->saveToString(), output);
        return AVC_SUCCESS;
    });
}

int avc_config_save_to_file(const AvcConfig* config, const char* filename)
{
    if (config == nullptr)
        return returnError(AVC_INVALID_PARAM, "AvcConfig must be initialized");
    if (filename == nullptr)
        return returnError(AVC_INVALID_PARAM, "Filename must be initialized");
    return tryCatch([&] {
        config->saveToFile(filename);
        return AVC_SUCCESS;
    });
}

// Reports its own failures by status alone, without returnError, so asking for a text does not
// overwrite the thread's last message.
int avc_strerror(int status, char* buffer, unsigned int size)
{
    if (buffer == nullptr)
        return AVC_INVALID_PARAM;
    char const* text = statusText(status);
    if (text == nullptr)
        return AVC_INVALID_PARAM;
    // The terminator counts too: "Success" needs 8 bytes, and a size of 7 gives
    // AVC_BUFFER_TOO_SHORT. Nothing is truncated; the buffer stays untouched in that case.
    std::size_t needed = std::strlen(text) + 1;
    if (size < needed)
        return AVC_BUFFER_TOO_SHORT;
    std::memcpy(buffer, text, needed);
    return AVC_SUCCESS;
}

// The library keeps ownership of the text. The pointer holds until the next error on the same
// thread or the thread's end, and it is null before the first error. A successful call does not
// clear it.
const char* avc_last_error_str(void)
{
    return avc_errstring;
}

} // extern "C"
