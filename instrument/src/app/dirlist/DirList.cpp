/*
 * Prints the sequences and entries of a data directory as hand-written JSON, or just the uuids of
 * chosen sequences. The nesting follows the calls: printSequences calls printSequence for each
 * number, which calls printEntry for each entry, and each level indents by fixed blanks. An object
 * leaves its last line open so that the caller can put a comma straight after the brace; the last
 * object of an array gets none, as JSON allows no trailing comma.
 */
#include "dirlist/DirList.h"

#include "tavutil/NumberText.h"

#include <iostream>
#include <stdexcept>
#include <string>

namespace tgx::dirlist {

namespace {

// A line's blanks, then a member: the key in double quotes, a colon, a blank and the value.
std::ostream& member(int blanks, const char* key, const std::string& value)
{
    // The value is written as it stands, without quotes or escapes, so a text must bring its own
    // quotes, as those of typeText do.
    return std::cout << std::string(blanks, ' ') << '"' << key << "\": " << value;
}

std::ostream& line(int blanks, const char* text)
{
    return std::cout << std::string(blanks, ' ') << text;
}

std::string typeText(DataEntry::Type type)
{
    switch (type) {
    case DataEntry::INVALID_TYPE:
        return "\"invalid\"";
    case DataEntry::SCAN:
        return "\"scan\"";
    case DataEntry::IMAGE:
        return "\"image\"";
    case DataEntry::INERTIAL:
        return "\"inertial\"";
    // A type without a name here shows its number, for example POSITION as "unknown(4)".
    default:
        return "\"unknown(" + std::to_string(static_cast<int>(type)) + ")\"";
    }
}

} // namespace

void printSequences(DataDirectory& directory)
{
    const std::set<std::uint64_t> numbers = directory.getSequenceNumbers(0);
    line(0, "{") << std::endl;
    member(2, "sequences", "[") << std::endl;
    // The set is in ascending order, so walking it backwards puts the highest number first: {1, 2,
    // 5} prints as 5, 2, 1.
    for (auto it = numbers.rbegin(); it != numbers.rend(); ++it) {
        printSequence(directory, directory.getSequenceForId(*it));
        if (std::next(it) != numbers.rend()) {
            std::cout << ',';
        }
        std::cout << std::endl;
    }
    line(2, "]") << std::endl;
    line(0, "}") << std::endl;
}

void printSequence(DataDirectory const& directory, DataSequence& sequence)
{
    const auto& info = sequence.getProto();
    line(4, "{") << std::endl;
    member(6, "sequence", "{") << std::endl;
    member(8, "id", std::to_string(sequence.seqNr()) + ",") << std::endl;
    // A sequence without a start time prints 0, so the member is present in every object.
    member(8, "timestamp", std::to_string(info.has_start_time() ? info.start_time().seconds() : 0) + ",")
        << std::endl;
    member(8, "scanning_done", std::to_string(info.scanning_done()) + ",") << std::endl;
    member(8, "scanning_total", std::to_string(info.scanning_total()) + ",") << std::endl;
    member(8, "entries", "[") << std::endl;
    const DataDirectory::Entries entries = directory.getEntriesForSequenceNumber(sequence.seqNr());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        printEntry({entries[i].first, entries[i].second});
        if (i + 1 != entries.size()) {
            std::cout << ',';
        }
        std::cout << std::endl;
    }
    line(8, "]") << std::endl;
    line(6, "}") << std::endl;
    line(4, "}");
}

void printEntry(std::pair<unsigned long long, DataEntry> const& entry)
{
    const auto& reply = entry.second.getProto();
    line(10, "{") << std::endl;
    member(12, "uuid", std::to_string(entry.first) + ",") << std::endl;
    member(12, "type", typeText(entry.second.type()) + ",") << std::endl;
    member(12, "size", std::to_string(entry.second.size()) + ",") << std::endl;
    // No comma yet: whether one is due depends on the scan settings tested next.
    member(12, "timestamp", std::to_string(entry.second.timestamp()));
    if (reply.has_scan_settings()) {
        std::cout << ',' << std::endl;
        member(12, "compressed", reply.scan_settings().extended().compressed() ? "true" : "false");
    }
    std::cout << std::endl;
    line(10, "}");
}

int printUuidsOfSequences(int argc, char const** argv, DataDirectory const& directory)
{
    int result = 0;
    for (int i = 1; i < argc; ++i) {
        const auto parsed = NumberText::parse<std::uint64_t>(argv[i], 10);
        if (!parsed) {
            throw std::invalid_argument(std::string("'") + argv[i] +
                                        "' is not a sequence number (decimal, at most 18446744073709551615)");
        }
        const std::uint64_t number = *parsed;
        if (!directory.checkSequenceId(number)) {
            // An unknown number only marks the result; the arguments after it are still listed.
            result = 1;
            continue;
        }
        for (auto const& entry : directory.getEntriesForSequenceNumber(number)) {
            std::cout << entry.first << std::endl;
        }
    }
    return result;
}

} // namespace tgx::dirlist
