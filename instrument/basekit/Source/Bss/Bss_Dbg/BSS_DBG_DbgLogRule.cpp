/*
 * Turns LOG rule texts into rule fields and back. Parsing works on a private copy of the text,
 * moving one pointer past keyword, pattern, level and target, and stores the fields only once the
 * required parts are found; otherwise the rule stays in the empty state without a pattern, which
 * is what validity is judged by. Printing uses the same level table as parsing, and file limits it
 * leaves out read back as the defaults.
 */
#include "Bss/Bss_Dbg/BSS_DBG_DbgLogRule.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace BSS::DBG {

namespace {

struct LevelKeyword
{
    const char* word;
    ErrorLevelsT level;
};

// Tested in this order, so FINEST and FINER are not taken for FINE.
const LevelKeyword c_aLevelKeywords[] = {
    {"FATAL", LEVEL_FATAL},   {"ERROR", LEVEL_ERROR}, {"WARN", LEVEL_WARN}, {"INFO", LEVEL_INFO},
    {"FINEST", LEVEL_FINEST}, {"FINER", LEVEL_FINER}, {"FINE", LEVEL_FINE}, {"ALL", LEVEL_ALL},
};

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isWordEnd(char c)
{
    return c == '\0' || isBlank(c) || c == '\r' || c == '\n';
}

char* skipBlanks(char* p)
{
    while (isBlank(*p)) {
        ++p;
    }
    return p;
}

// True when only blanks, carriage returns and line feeds are left.
bool isEffectivelyEmpty(const char* p)
{
    while (*p != '\0') {
        if (!isBlank(*p) && *p != '\r' && *p != '\n') {
            return false;
        }
        ++p;
    }
    return true;
}

// A word only has to begin with a keyword, so WARNING counts as WARN; the caller skips the rest of
// the word. Matching is case-sensitive.
const LevelKeyword* findLevelKeyword(const char* word)
{
    for (const LevelKeyword& k : c_aLevelKeywords) {
        if (std::strncmp(word, k.word, std::strlen(k.word)) == 0) {
            return &k;
        }
    }
    return nullptr;
}

// Null for a level missing from the table, such as LEVEL_NONE, which Print takes as not printable.
const char* levelWord(ErrorLevelsT level)
{
    for (const LevelKeyword& k : c_aLevelKeywords) {
        if (k.level == level) {
            return k.word;
        }
    }
    return nullptr;
}

} // namespace

DbgLogRule::DbgLogRule()
{
    Init();
}

DbgLogRule::DbgLogRule(const std::string& text)
{
    // Must come first: parse returns early on bad text, and the members have no initial values of
    // their own.
    Init();
    parse(text);
}

DbgLogRule::DbgLogRule(const std::string& pattern, const std::string& target, ErrorLevelsT level,
                       int maxFileCount, unsigned rotationPeriod, unsigned maxSize, TimeStampT timeStamp)
{
    Init(pattern, target, level, maxFileCount, rotationPeriod, maxSize, timeStamp);
}

void DbgLogRule::Init()
{
    Init(std::string(), std::string(), LEVEL_NONE, 0, 0, 0, TS_NONE);
}

void DbgLogRule::Init(const std::string& pattern, const std::string& target, ErrorLevelsT level,
                      int maxFileCount, unsigned rotationPeriod, unsigned maxSize, TimeStampT timeStamp)
{
    m_sPattern = pattern;
    m_sTarget = target;
    m_eLevel = level;
    m_iMaxFileCount = maxFileCount;
    m_uiRotationPeriod = rotationPeriod;
    m_uiMaxSize = maxSize;
    m_eTimeStamp = timeStamp;
}

bool DbgLogRule::operator==(const DbgLogRule& other) const
{
    return m_sPattern == other.m_sPattern && m_sTarget == other.m_sTarget && m_eLevel == other.m_eLevel &&
           m_iMaxFileCount == other.m_iMaxFileCount && m_uiRotationPeriod == other.m_uiRotationPeriod &&
           m_uiMaxSize == other.m_uiMaxSize && m_eTimeStamp == other.m_eTimeStamp;
}

// Any mix of case passes, and so do longer words; parse checks what follows. The casts matter
// because toupper is undefined for negative char values.
bool DbgLogRule::startsWithLogKeyword(const std::string& text)
{
    return text.size() >= 3 && std::toupper(static_cast<unsigned char>(text[0])) == 'L' &&
           std::toupper(static_cast<unsigned char>(text[1])) == 'O' &&
           std::toupper(static_cast<unsigned char>(text[2])) == 'G';
}

boost::shared_array<char> DbgLogRule::makeModifiableCopy(const std::string& text)
{
    // One extra char for the terminator, which the pointer scans in parse rely on to stop.
    boost::shared_array<char> copy(new char[text.size() + 1]);
    std::memcpy(copy.get(), text.c_str(), text.size() + 1);
    return copy;
}

void DbgLogRule::parse(const std::string& text)
{
    if (!startsWithLogKeyword(text)) {
        return;
    }
    boost::shared_array<char> copy = makeModifiableCopy(text);
    char* p = copy.get() + 3;

    TimeStampT timeStamp = TS_NONE;
    if (*p == 'T') {
        timeStamp = TS_FULL;
        ++p;
    } else if (*p == 'S') {
        timeStamp = TS_SYSTEM_TIME;
        ++p;
    }
    // The suffix is case-sensitive, unlike the keyword: LOGT passes, while LOGt and LOGGER end
    // here with the rule still empty.
    if (!isBlank(*p)) {
        return;
    }
    p = skipBlanks(p);

    // The pattern runs to the next blank; carriage returns and line feeds belong to it.
    char* pattern = p;
    while (*p != '\0' && !isBlank(*p)) {
        ++p;
    }
    // Rejects a missing pattern or nothing behind it. Afterwards p is surely on a blank, so
    // overwriting it with a terminator stays inside the copy.
    if (p == pattern || isEffectivelyEmpty(p)) {
        return;
    }
    *p++ = '\0';
    p = skipBlanks(p);

    ErrorLevelsT level = LEVEL_ALL;
    if (const LevelKeyword* keyword = findLevelKeyword(p)) {
        level = keyword->level;
        while (!isWordEnd(*p)) {
            ++p;
        }
        p = skipBlanks(p);
    }

    char* target = nullptr;
    const bool quoted = *p == '"';
    if (quoted) {
        target = ++p;
        while (*p != '\0' && *p != '"') {
            ++p;
        }
    } else {
        target = p;
        while (!isWordEnd(*p)) {
            ++p;
        }
    }
    // No target, as in LOG Net* INFO, or an empty pair of quotes.
    if (p == target) {
        return;
    }
    const std::string targetText(target, p);
    // Past a closing quote the rest starts one character later.
    const char* rest = (quoted && *p == '"') ? p + 1 : p;

    int maxFileCount = 1;
    unsigned rotationPeriod = 0;
    unsigned maxSize = 0;
    if (isBlank(*rest) && !isEffectivelyEmpty(rest)) {
        int files = 0;
        unsigned period = 0;
        unsigned size = 0;
        // The count of converted numbers decides which defaults give way: for " 5 3600" it is 2,
        // so the file count is 5, the period 3600 and the size stays 0.
        const int read = std::sscanf(rest, "%*[ \t\r\n]%d%*[ \t\r\n]%u%*[ \t\r\n]%u", &files, &period, &size);
        if (read >= 1) {
            maxFileCount = files;
        }
        if (read >= 2) {
            rotationPeriod = period;
        }
        if (read >= 3) {
            maxSize = size;
        }
    }
    Init(pattern, targetText, level, maxFileCount, rotationPeriod, maxSize, timeStamp);
}

bool DbgLogRule::Print(std::string& text) const
{
    const char* level = levelWord(m_eLevel);
    // A rule without a level word would read back as ALL and log everything.
    if (m_sPattern.empty() || level == nullptr) {
        return false;
    }
    std::string out = "LOG";
    if (m_eTimeStamp == TS_FULL) {
        out += 'T';
    } else if (m_eTimeStamp == TS_SYSTEM_TIME) {
        out += 'S';
    }
    out += ' ';
    out += m_sPattern;
    out += ' ';
    out += level;
    out += ' ';
    // Unquoted, parse would end the target at its first blank.
    if (m_sTarget.find_first_of(" \t") != std::string::npos) {
        out += '"' + m_sTarget + '"';
    } else {
        out += m_sTarget;
    }
    // The three numbers are read by position, so they are written together or not at all; 1 0 0
    // are the values parse assumes when they are absent.
    if (m_iMaxFileCount != 1 || m_uiRotationPeriod != 0 || m_uiMaxSize != 0) {
        out += ' ' + std::to_string(m_iMaxFileCount) + ' ' + std::to_string(m_uiRotationPeriod) + ' ' +
               std::to_string(m_uiMaxSize);
    }
    out += '\n';
    text = out;
    return true;
}

} // namespace BSS::DBG
