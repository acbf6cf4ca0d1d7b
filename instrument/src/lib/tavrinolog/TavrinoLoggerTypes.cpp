/*
 * Turns status, component and category values into texts, and a status into the category it is
 * logged under. The lookups go through constant tables, and a value missing from its table gives a
 * fallback instead of a failure. The functions keep no other state, so their order of calls does
 * not matter.
 */
#include "tavrinolog/TavrinoLoggerTypes.h"

#include <map>
#include <utility>

namespace tgx {

using namespace tavrinoLogger;

namespace {

// The keys are single bits, so a combined mask such as WARN | ERROR is not found and reads
// "UNKNOWN".
const std::map<Category, const char*> kCategoryTexts = {
    {FINEST, "FINEST"}, {DEBUG, "DEBUG"}, {TRACE, "TRACE"}, {INFO, "INFO"},
    {WARN, "WARN"},     {ERROR, "ERROR"}, {FATAL, "FATAL"}, {EMERG, "EMERG"},
};

// Text and category share one entry, so a new status gets both at once; without an entry it falls
// back to kUnknownStatus and category 0.
const std::map<Status, std::pair<std::string, Category>> kStatusTable = {
    {OK, {"OK", ERROR}},
    {ERR_LOW_BAT, {"ERR_LOW_BAT", ERROR}},
    {ERR_INT, {"ERR_INT", ERROR}},
    {ERR_STOR_EXC, {"ERR_STOR_EXC", ERROR}},
    {ERR_DEVMOVE, {"ERR_DEVMOVE", ERROR}},
    {ERR_DEVBLOCK, {"ERR_DEVBLOCK", ERROR}},
    {ERR_STOR_COR, {"ERR_STOR_COR", ERROR}},
    {ERR_SWU, {"ERR_SWU", ERROR}},
    {ERR_COMM, {"ERR_COMM", ERROR}},
    {ERR_FUNC, {"ERR_FUNC", ERROR}},
    {ERR_OTHER, {"ERR_OTHER", ERROR}},
    {ERR_TEMPERATURE_LOW, {"ERR_TEMPERATURE_LOW", ERROR}},
    {ERR_TEMPERATURE_HIGH, {"ERR_TEMPERATURE_HIGH", ERROR}},
    {ERR_TEMPERATURE_CRIT, {"ERR_TEMPERATURE_CRIT", ERROR}},
    {FATAL_CALIB, {"FATAL_CALIB", FATAL}},
    {FATAL_HW, {"FATAL_HW", FATAL}},
    {FATAL_OTHER, {"FATAL_OTHER", FATAL}},
    {WARN_LOW_BATTERY, {"WARN_LOW_BATTERY", WARN}},
};

const std::map<Component, std::string> kComponentTexts = {
    {UNSPEC, "UNSPEC"}, {EDM, "EDM"}, {EFI, "EFI"},     {FPGA, "FPGA"}, {LAT, "LAT"},   {FA, "FA"},
    {SA, "SA"},         {CAM, "CAM"}, {IRCAM, "IRCAM"}, {STOR, "STOR"}, {SWUP, "SWUP"}, {SYS, "SYS"},
    {SCAN, "SCAN"},     {IMG, "IMG"}, {GRPC, "GRPC"},   {BOOT, "BOOT"}, {IMU, "IMU"},   {SANG, "SANG"},
};

// These are objects rather than literals in the functions because the functions return references,
// which must outlive the call.
const std::string kUnknownStatus = "WARN: STATUSCODE ?!";
const std::string kUnknownComponent = "WARN: COMPONENT ?!";

} // namespace

// The cache's trim script compares these texts with the 'C' field of stored records, so changing
// one also changes which records it finds.
const char* cat2String(Category category)
{
    const auto found = kCategoryTexts.find(category);
    return found != kCategoryTexts.end() ? found->second : "UNKNOWN";
}

std::string const& statusCode2Str(Status status)
{
    const auto found = kStatusTable.find(status);
    return found != kStatusTable.end() ? found->second.first : kUnknownStatus;
}

std::string const& component2Str(Component component)
{
    const auto found = kComponentTexts.find(component);
    return found != kComponentTexts.end() ? found->second : kUnknownComponent;
}

Category statusCode2Cat(Status status)
{
    const auto found = kStatusTable.find(status);
    return found != kStatusTable.end() ? found->second.second : static_cast<Category>(0);
}

// ERR_INT with "x" gives "ERR_INT:x"; an unknown status puts its fallback text in front instead.
std::string createStatusCodeWithMessage(Status status, std::string const& message)
{
    return statusCode2Str(status) + ":" + message;
}

} // namespace tgx
