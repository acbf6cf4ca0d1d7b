/*
 * C entry points that parse, read, compare and release versions, with parsing errors turned into
 * status codes by tryCatch.
 */
#include <arvolt/setupbook/AvcVersion.h>
#include <arvolt/setupbook/Collections.h>
#include <arvolt/setupbook/ErrorHandling.h>
#include <arvolt/setupbook/setupbook.h>

extern "C" {

int avc_version_from_string(const char* text, AvcVersion** version)
{
    // Null text is refused, but empty text is valid and yields an object holding the null version.
    if (text == nullptr || version == nullptr)
        return AVC_INVALID_PARAM;
    return tryCatch([&] {
        *version = new AvcVersion(AvcVersion::fromString(text));
        return AVC_SUCCESS;
    });
}

int avc_version_values_get(const AvcVersion* version, uint8_t* major, uint8_t* minor, uint16_t* patch)
{
    if (version == nullptr)
        return AVC_INVALID_PARAM;
    // The three outputs may be null individually; getValues skips those.
    return tryCatch([&] { return version->getValues(major, minor, patch); });
}

// Both arguments must be non-null. The result is an ordering of -1, 0 or 1, not a status code:
// 1.2.0 against 1.10.0 gives -1, since parts compare as numbers.
int avc_version_compare(const AvcVersion* left, const AvcVersion* right)
{
    return left->compare(*right);
}

int avc_version_destroy(AvcVersion* version)
{
    tryCatch([&] { return deleteAvcObject(version); });
    return AVC_SUCCESS;
}

} // extern "C"
