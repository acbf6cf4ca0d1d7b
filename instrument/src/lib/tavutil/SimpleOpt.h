/*
 * Turns argv into a stream of options by scanning it in place. Next compares each item with the
 * option table through LookupOption and CalcMatch, Select settles the option's argument, and
 * Consume with ShuffleArg moves skipped items to the end of argv. Between calls, items from
 * m_nNextOption up to m_nLastArg are still to be read, and those from m_nLastArg on are arguments
 * set aside. A clump such as -abc is kept in m_pszClump and served one letter per call before the
 * scan goes on. The accessors describe the latest Next call, so check LastError before using the
 * option or its argument.
 */
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwctype>

// The table-driven command-line parser of the instrument tools. Next() hands out one option (or one
// error) per call and moves the non-option arguments behind the options, in their given order.

enum _ESOError {
    SO_SUCCESS = 0,
    // LookupOption returns this value and the next one in place of a table index, so both must
    // stay negative.
    SO_OPT_INVALID = -1,
    SO_OPT_MULTIPLE = -2,
    SO_ARG_INVALID = -3,
    SO_ARG_INVALID_TYPE = -4,
    SO_ARG_MISSING = -5,
    SO_ARG_INVALID_DATA = -6,
};

enum _ESOFlags {
    SO_O_EXACT = 0x0001,
    // Lets a one-letter option carry its value directly, as in -n5.
    SO_O_SHORTARG = 0x0004,
    SO_O_CLUMP = 0x0008,
    // Unknown options stay among the arguments instead of being reported, and a separate value may
    // begin with a dash.
    SO_O_NOERR = 0x0020,
    // Reports --out=f as an error for a SO_REQ_SEP option, which otherwise accepts it.
    SO_O_PEDANTIC = 0x0040,
    SO_O_ICASE_SHORT = 0x0100,
    SO_O_ICASE_LONG = 0x0200,
    SO_O_ICASE_WORD = 0x0400,
};

enum ESOArgType {
    SO_NONE = 0,
    SO_REQ_SEP = 1,
    SO_REQ_CMB = 2,
    SO_OPT = 3,
};

#define SO_END_OF_OPTIONS                                                                                    \
    {                                                                                                        \
        -1, nullptr, SO_NONE                                                                                 \
    }

template <class SOCHAR> class CSimpleOptTempl
{
public:
    struct SOption
    {
        // Must not be negative, since a negative id ends the table.
        int nId;
        // Spelled with its dashes; without any, the entry is a word option.
        const SOCHAR* pszArg;
        int nArgType;
    };

    static constexpr int c_shuffleBuffer = 50;

    CSimpleOptTempl(int argc, SOCHAR* argv[], const SOption* options, int flags = 0,
                    SOCHAR** shuffleBuffer = nullptr)
    {
        Init(argc, argv, options, flags, shuffleBuffer);
    }

    void Init(int argc, SOCHAR* argv[], const SOption* options, int flags = 0,
              SOCHAR** shuffleBuffer = nullptr)
    {
        // The table and argv are kept by pointer and must outlive the parser; argv is also
        // reordered, and an item's '=' may be overwritten.
        m_rgOptions = options;
        m_nFlags = flags;
        m_nOptionIdx = 0;
        m_nOptionId = -1;
        m_nNextOption = 1;
        m_nLastArg = argc;
        m_argc = argc;
        m_argv = argv;
        m_pszOptionText = nullptr;
        m_pszOptionArg = nullptr;
        m_pszClump = nullptr;
        m_szShort[0] = '-';
        m_szShort[1] = 0;
        m_szShort[2] = 0;
        m_nLastError = SO_SUCCESS;
        m_rgShuffleBuf = shuffleBuffer;
    }

    bool Next()
    {
        if (m_pszClump && *m_pszClump) {
            return NextClumped();
        }
        m_pszClump = nullptr;
        m_nOptionId = -1;
        m_pszOptionText = nullptr;
        m_pszOptionArg = nullptr;
        m_nLastError = SO_SUCCESS;
        m_nOptionIdx = m_nNextOption;
        for (int idx = m_nOptionIdx; idx < m_nLastArg; ++idx) {
            SOCHAR* item = m_argv[idx];
            if (item[0] != '-') {
                // A word is an option only when it matches a word entry; otherwise it is an argument.
                const int word = LookupOption(item);
                if (word >= 0) {
                    return Select(idx, word, nullptr);
                }
                continue;
            }
            SOCHAR* equals = FindEquals(item);
            SOCHAR* combined = nullptr;
            // Cutting the item at '=' leaves the bare name for the lookup: "--out=f" becomes
            // "--out" with "f" as its value. The value is handed out as a pointer into argv, not
            // as a copy.
            if (equals) {
                *equals = 0;
                combined = equals + 1;
            }
            int found = LookupOption(item);
            // For -n5 the third character is replaced by a terminator for a moment, so that -n
            // alone is looked up, and is then put back. Only kinds that take a combined value
            // qualify, so a plain flag followed by letters falls through to the clump test.
            if (found < 0 && !combined && (m_nFlags & SO_O_SHORTARG) && item[1] && item[1] != '-' &&
                item[2]) {
                const SOCHAR kept = item[2];
                item[2] = 0;
                const int single = LookupOption(item);
                item[2] = kept;
                if (single >= 0 &&
                    (m_rgOptions[single].nArgType == SO_REQ_CMB || m_rgOptions[single].nArgType == SO_OPT)) {
                    found = single;
                    combined = item + 2;
                }
            }
            if (found >= 0) {
                return Select(idx, found, combined);
            }
            if ((m_nFlags & SO_O_CLUMP) && item[1] && item[1] != '-' && item[2]) {
                // The clump is read to the end of the item, so its '=' has to be back first.
                if (equals) {
                    *equals = '=';
                }
                Consume(idx, 1);
                m_pszClump = item + 1;
                return NextClumped();
            }
            if (m_nFlags & SO_O_NOERR) {
                if (equals) {
                    *equals = '=';
                }
                continue;
            }
            m_nLastError = static_cast<_ESOError>(found);
            m_pszOptionText = item;
            Consume(idx, 1);
            return true;
        }
        // Trailing arguments join those moved earlier. With "prog a -x b" and -x taking no value,
        // -x leaves "prog -x b a" and this step gives "prog -x a b", so the order is kept and
        // FileCount is 2.
        const int skipped = m_nLastArg - m_nOptionIdx;
        if (skipped > 0) {
            ShuffleArg(m_nOptionIdx, skipped);
        }
        return false;
    }

    bool NextClumped()
    {
        m_nOptionId = -1;
        m_pszOptionArg = nullptr;
        m_nLastError = SO_SUCCESS;
        m_szShort[1] = *m_pszClump++;
        m_pszOptionText = m_szShort;
        const int savedFlags = m_nFlags;
        // Exact for this lookup only; otherwise the letter v could be taken as short for -verbose.
        m_nFlags |= SO_O_EXACT;
        const int found = LookupOption(m_szShort);
        m_nFlags = savedFlags;
        if (found < 0) {
            m_nLastError = static_cast<_ESOError>(found);
        } else {
            m_nOptionId = m_rgOptions[found].nId;
            m_pszOptionText = m_rgOptions[found].pszArg;
            const int kind = m_rgOptions[found].nArgType;
            if (kind == SO_REQ_CMB) {
                // The rest of the clump becomes the value: -abn5 gives a, b, then n with "5".
                if (*m_pszClump) {
                    m_pszOptionArg = m_pszClump;
                    m_pszClump = nullptr;
                } else {
                    m_nLastError = SO_ARG_MISSING;
                }
            } else if (kind == SO_REQ_SEP) {
                // A clumped letter does not reach for the next item of argv, so a separate
                // argument counts as missing.
                m_nLastError = SO_ARG_MISSING;
            }
        }
        if (m_pszClump && !*m_pszClump) {
            m_pszClump = nullptr;
        }
        return true;
    }

    // Returns -1 for a full match, the number of matched characters when pszTest is an
    // abbreviation of pszSource, and 0 otherwise. Against the entry "--help", "--he" gives 2,
    // "--helpx" gives 0, and "-help" gives 0 because the dashes differ.
    int CalcMatch(const SOCHAR* pszSource, const SOCHAR* pszTest) const
    {
        if (!pszSource || !pszTest) {
            return 0;
        }
        // One letter after one dash is a short option; -xy and --x are long, and an entry without
        // dashes is a word.
        int caseBit = SO_O_ICASE_WORD;
        if (pszSource[0] == '-') {
            caseBit =
                (pszSource[1] != '-' && pszSource[1] && !pszSource[2]) ? SO_O_ICASE_SHORT : SO_O_ICASE_LONG;
        }
        const int sourceDashes = Dashes(pszSource);
        if (sourceDashes != Dashes(pszTest)) {
            return 0;
        }
        pszSource += sourceDashes;
        pszTest += sourceDashes;
        const bool icase = (m_nFlags & caseBit) != 0;
        int matched = 0;
        for (;; ++pszSource, ++pszTest, ++matched) {
            if (!*pszSource && !*pszTest) {
                return -1;
            }
            if (!*pszTest) {
                return matched;
            }
            if (!*pszSource) {
                return 0;
            }
            SOCHAR a = *pszSource;
            SOCHAR b = *pszTest;
            if (icase) {
                a = static_cast<SOCHAR>(std::towlower(a));
                b = static_cast<SOCHAR>(std::towlower(b));
            }
            if (a != b) {
                return 0;
            }
        }
    }

    // Moves count items starting at index to the end of argv, in blocks that fit the buffer. The
    // items behind slide down, so index stays right for the next block, and each block lands after
    // the one before: 120 items go as 50, 50 and 20. A caller's buffer is used in one go and must
    // hold count pointers; argc entries are enough.
    void ShuffleArg(int index, int count)
    {
        SOCHAR* internal[c_shuffleBuffer];
        SOCHAR** buffer = m_rgShuffleBuf ? m_rgShuffleBuf : internal;
        const int step = m_rgShuffleBuf ? count : c_shuffleBuffer;
        for (int left = count; left > 0;) {
            const int n = std::min(left, step);
            std::copy(m_argv + index, m_argv + index + n, buffer);
            std::copy(m_argv + index + n, m_argv + m_argc, m_argv + index);
            std::copy(buffer, buffer + n, m_argv + m_argc - n);
            m_nLastArg -= n;
            left -= n;
        }
    }

    _ESOError LastError() const { return m_nLastError; }
    int OptionId() const { return m_nOptionId; }
    const SOCHAR* OptionText() const { return m_pszOptionText; }
    SOCHAR* OptionArg() const { return m_pszOptionArg; }
    // The non-option arguments, once Next has returned false.
    int FileCount() const { return m_argc - m_nLastArg; }
    SOCHAR* File(int n) const { return m_argv[m_nLastArg + n]; }

private:
    static int Dashes(const SOCHAR* text)
    {
        if (text[0] != '-') {
            return 0;
        }
        return text[1] == '-' ? 2 : 1;
    }

    static SOCHAR* FindEquals(SOCHAR* text)
    {
        for (; *text; ++text) {
            if (*text == '=') {
                return text;
            }
        }
        return nullptr;
    }

    // The table index of the item's entry, or -1 (no entry) or -2 (several entries begin with it).
    int LookupOption(const SOCHAR* item) const
    {
        int best = -1;
        int bestLength = 0;
        int secondLength = 0;
        for (int i = 0; m_rgOptions[i].nId >= 0 && m_rgOptions[i].pszArg; ++i) {
            const int match = CalcMatch(m_rgOptions[i].pszArg, item);
            if (match == -1) {
                return i;
            }
            // Every abbreviation match has the item's own length, so a second one ties: "--ver"
            // against "--verbose" and "--version" gives 3 and 3, which becomes SO_OPT_MULTIPLE
            // below. A full match returns at once, whatever came before it.
            if (match > 0 && match >= bestLength) {
                secondLength = bestLength;
                bestLength = match;
                best = i;
            }
        }
        if (best < 0 || (m_nFlags & SO_O_EXACT)) {
            return SO_OPT_INVALID;
        }
        return bestLength > secondLength ? best : SO_OPT_MULTIPLE;
    }

    // Moves the items skipped before the option behind the option region and steps past what it used.
    void Consume(int idx, int used)
    {
        const int skipped = idx - m_nOptionIdx;
        if (skipped > 0) {
            ShuffleArg(m_nOptionIdx, skipped);
        }
        m_nNextOption = m_nOptionIdx + used;
    }

    bool Select(int idx, int entry, SOCHAR* combined)
    {
        m_nOptionId = m_rgOptions[entry].nId;
        m_pszOptionText = m_rgOptions[entry].pszArg;
        m_pszOptionArg = combined;
        int used = 1;
        switch (m_rgOptions[entry].nArgType) {
        case SO_NONE:
            if (combined) {
                m_nLastError = SO_ARG_INVALID;
            }
            break;
        case SO_REQ_CMB:
            // An empty value as in "--n=" counts as supplied, because only the pointer is tested.
            if (!combined) {
                m_nLastError = SO_ARG_MISSING;
            }
            break;
        // The next item is taken only if it lies before m_nLastArg; beyond that are arguments
        // already set aside. One starting with '-' is refused and left for the next call, unless
        // SO_O_NOERR is set.
        case SO_REQ_SEP:
            if (combined) {
                if (m_nFlags & SO_O_PEDANTIC) {
                    m_nLastError = SO_ARG_INVALID_TYPE;
                }
            } else if (idx + 1 >= m_nLastArg) {
                m_nLastError = SO_ARG_MISSING;
            } else if (m_argv[idx + 1][0] == '-' && !(m_nFlags & SO_O_NOERR)) {
                m_nLastError = SO_ARG_INVALID_DATA;
            } else {
                m_pszOptionArg = m_argv[idx + 1];
                used = 2;
            }
            break;
        default:
            break;
        }
        // Runs last, since the shuffle changes what idx and idx + 1 refer to.
        Consume(idx, used);
        return true;
    }

    const SOption* m_rgOptions = nullptr;
    int m_nFlags = 0;
    int m_nOptionIdx = 0;
    int m_nOptionId = -1;
    int m_nNextOption = 1;
    int m_nLastArg = 0;
    int m_argc = 0;
    SOCHAR** m_argv = nullptr;
    const SOCHAR* m_pszOptionText = nullptr;
    SOCHAR* m_pszOptionArg = nullptr;
    SOCHAR* m_pszClump = nullptr;
    // A dash, the clump's current letter and a terminator. The next letter overwrites it, so read
    // an unknown letter's OptionText before calling Next again.
    SOCHAR m_szShort[3] = {};
    _ESOError m_nLastError = SO_SUCCESS;
    SOCHAR** m_rgShuffleBuf = nullptr;
};

using CSimpleOpt = CSimpleOptTempl<char>;

// Prints the text of a parse error on standard error; other codes print nothing.
inline void simpleOptDiagnostics(_ESOError error, char const* optionText)
{
    const char* format = nullptr;
    switch (error) {
    case SO_OPT_INVALID:
        format = "Invalid argument: %s\n";
        break;
    case SO_OPT_MULTIPLE:
        format = "Multiple options matched the supplied option text: %s\n";
        break;
    case SO_ARG_INVALID:
        format = "Option doesn't take an argument, but a combined argument was supplied: %s\n";
        break;
    case SO_ARG_INVALID_TYPE:
        format = "SO_REQ_CMB style-argument was supplied to a SO_REQ_SEP option: %s\n";
        break;
    case SO_ARG_MISSING:
        format = "Required argument was not supplied: %s\n";
        break;
    case SO_ARG_INVALID_DATA:
        format = "Option argument looks like another option: %s\n";
        break;
    default:
        return;
    }
    std::fprintf(stderr, format, optionText);
}
