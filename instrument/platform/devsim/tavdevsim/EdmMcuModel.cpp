/*
 * Answers numbered command messages from a small set of simulated registers and lets a caller
 * disturb those answers. The constructor routes a range of ids to answer(), which applies silence,
 * fixed replies and read faults before reply() computes the regular payload and updates the
 * registers. m_stateMutex guards the registers and fault settings, while the message history comes
 * from received() of the base.
 */
#include "tavdevsim/EdmMcuModel.h"

namespace tavdevsim {

namespace {

// Low byte first, whatever the host's byte order: 0x1234 goes out as 34 12.
void put16(EdmMcuModel::Bytes& out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(EdmMcuModel::Bytes& out, std::uint32_t value)
{
    put16(out, static_cast<std::uint16_t>(value & 0xFFFF));
    put16(out, static_cast<std::uint16_t>(value >> 16));
}

// The quotes are part of the payload and no terminating zero follows, so an empty text still gives
// two bytes.
EdmMcuModel::Bytes quoted(const std::string& text)
{
    const std::string whole = '"' + text + '"';
    return EdmMcuModel::Bytes(whole.begin(), whole.end());
}

const EdmMcuModel::Bytes c_ok{1};

} // namespace

EdmMcuModel::EdmMcuModel() : SepSlave(504), m_dsv(c_dsvValues)
{
    // Gives each index its own value, so a shifted or misordered read shows: index 0 holds -8000,
    // index 1 holds -7903 and index 100 holds 1700.
    for (unsigned i = 0; i < c_dsvValues; ++i) {
        m_dsv[i] = static_cast<std::int16_t>(static_cast<int>(i) * 97 - 8000);
    }
    // Both ends are included. Ids in this range without a case of their own in reply() are
    // answered with a single 0 byte.
    for (unsigned short id = 2101; id <= 2160; ++id) {
        onCommand(id, [this](const Message& request, Bytes& out) { return answer(request, out); });
    }
}

void EdmMcuModel::noReply(unsigned short id, bool on)
{
    std::lock_guard<std::mutex> hold(m_stateMutex);
    if (on) {
        m_noReply.insert(id);
    } else {
        m_noReply.erase(id);
    }
}

void EdmMcuModel::replyWith(unsigned short id, const Bytes& reply)
{
    std::lock_guard<std::mutex> hold(m_stateMutex);
    m_replies[id] = reply;
}

// Lifts the faults only; register values, versions and the recorded commands stay as they are.
void EdmMcuModel::clearFaults()
{
    std::lock_guard<std::mutex> hold(m_stateMutex);
    m_noReply.clear();
    m_replies.clear();
    m_failDsv.clear();
    m_shortDsv.clear();
    m_silent = false;
}

void EdmMcuModel::silence(bool on)
{
    std::lock_guard<std::mutex> hold(m_stateMutex);
    m_silent = on;
}

void EdmMcuModel::failDsvRead(unsigned index)
{
    std::lock_guard<std::mutex> hold(m_stateMutex);
    m_failDsv.insert(index);
}

void EdmMcuModel::shortDsvRead(unsigned index)
{
    std::lock_guard<std::mutex> hold(m_stateMutex);
    m_shortDsv.insert(index);
}

void EdmMcuModel::setStateWord(std::uint32_t state)
{
    std::lock_guard<std::mutex> hold(m_stateMutex);
    m_state = state;
}

std::uint32_t EdmMcuModel::stateWord() const
{
    std::lock_guard<std::mutex> hold(m_stateMutex);
    return m_state;
}

void EdmMcuModel::setErrorCode(std::uint8_t code)
{
    std::lock_guard<std::mutex> hold(m_stateMutex);
    m_error = code;
}

void EdmMcuModel::setVersions(const std::string& kinetis, const std::string& nimbra1,
                              const std::string& nimbra2)
{
    std::lock_guard<std::mutex> hold(m_stateMutex);
    m_kinetis = kinetis;
    m_nimbra1 = nimbra1;
    m_nimbra2 = nimbra2;
}

void EdmMcuModel::setBoardRevision(std::uint8_t revision)
{
    std::lock_guard<std::mutex> hold(m_stateMutex);
    m_revision = revision;
}

void EdmMcuModel::setDsvValue(unsigned index, std::int16_t value)
{
    std::lock_guard<std::mutex> hold(m_stateMutex);
    // at() throws std::out_of_range for an index past the table, unlike a 2131 request, which gets
    // zeros there.
    m_dsv.at(index) = value;
}

std::int16_t EdmMcuModel::dsvValue(unsigned index) const
{
    std::lock_guard<std::mutex> hold(m_stateMutex);
    return m_dsv.at(index);
}

std::uint16_t EdmMcuModel::apdTarget() const
{
    std::lock_guard<std::mutex> hold(m_stateMutex);
    return m_apdTarget;
}

std::vector<EdmMcuModel::Command> EdmMcuModel::commands() const
{
    std::size_t skip;
    {
        std::lock_guard<std::mutex> hold(m_stateMutex);
        // m_forgotten is a position in the list from received(), which also holds messages of
        // other types, so it is applied before the type filter. The lock ends with this block and
        // is not held during the call to received().
        skip = m_forgotten;
    }
    std::vector<Command> out;
    const auto all = received();
    for (std::size_t i = skip; i < all.size(); ++i) {
        if (all[i].type == SEP::MSG_TYPE_COMMAND) {
            out.push_back({all[i].id, all[i].payload});
        }
    }
    return out;
}

std::vector<unsigned short> EdmMcuModel::commandIds() const
{
    std::vector<unsigned short> out;
    for (const auto& command : commands()) {
        out.push_back(command.id);
    }
    return out;
}

void EdmMcuModel::clearCommands()
{
    // Moves the starting point for commands() instead of erasing the history; messages that arrive
    // after this count is taken remain visible.
    const auto count = received().size();
    std::lock_guard<std::mutex> hold(m_stateMutex);
    m_forgotten = count;
}

// Runs as the handler of every registered id and holds the state mutex throughout, including the
// call to reply(). Returning false leaves the request without an answer. Silence and a withheld id
// win over a fixed reply, and a fixed reply wins over the read faults.
bool EdmMcuModel::answer(const Message& request, Bytes& out)
{
    std::lock_guard<std::mutex> hold(m_stateMutex);
    if (m_silent || m_noReply.count(request.id) > 0) {
        return false;
    }
    // A fixed reply bypasses reply(), so a set command answered this way changes no register.
    const auto fixed = m_replies.find(request.id);
    if (fixed != m_replies.end()) {
        out = fixed->second;
        return true;
    }
    // First index and count follow the leading byte, low byte first: 0A 00 03 00 asks for indices
    // 10 to 12. One failing index in that range withholds the whole answer, even if another is
    // marked short.
    if (request.id == 2131 && request.payload.size() == 5) {
        const unsigned first = request.payload[1] | (request.payload[2] << 8);
        const unsigned count = request.payload[3] | (request.payload[4] << 8);
        bool shortened = false;
        for (unsigned i = first; i < first + count; ++i) {
            if (m_failDsv.count(i) > 0) {
                return false;
            }
            shortened = shortened || m_shortDsv.count(i) > 0;
        }
        out = reply(request);
        // Drops one byte, so three values arrive as 5 bytes instead of 6. The flag needs at least
        // one index in the range, so the payload is not empty here.
        if (shortened) {
            out.pop_back();
        }
        return true;
    }
    out = reply(request);
    return true;
}

// Expects the caller to hold m_stateMutex; locking it here again would deadlock.
EdmMcuModel::Bytes EdmMcuModel::reply(const Message& request)
{
    const Bytes& in = request.payload;
    // Missing argument bytes count as 0, so a set command with an empty payload stores 0.
    const auto byteArg = [&in] { return in.empty() ? std::uint8_t{0} : in[0]; };
    const auto wordArg = [&in] {
        return in.size() < 2 ? std::uint16_t{0} : std::uint16_t(in[0] | (in[1] << 8));
    };
    Bytes out;
    switch (request.id) {
    case 2105:
        put16(out, 123);
        return out;
    case 2106:
    case 2110:
    case 2111:
        // Reads use scattered ids while the writes 2113 to 2115 are consecutive, so both map to
        // slots 0 to 2: what 2114 stores, 2110 returns.
        return {m_rheostats[request.id == 2106 ? 0 : request.id == 2110 ? 1 : 2]};
    case 2107:
        put16(out, static_cast<std::uint16_t>(200));
        return out;
    case 2108:
        // Negative values travel as two's complement: -16 becomes 0xFFF0 and is sent as F0 FF.
        put16(out, static_cast<std::uint16_t>(-16));
        return out;
    case 2109:
    case 2122:
        put16(out, m_apdTarget);
        return out;
    case 2112:
        m_apdTarget = wordArg();
        // Setting the target also sets the lock value at once, so a 2124 that follows reads 1.
        m_lock = 1;
        return c_ok;
    case 2113:
    case 2114:
    case 2115:
        m_rheostats[request.id - 2113] = byteArg();
        return c_ok;
    case 2116:
        m_gain = byteArg();
        return c_ok;
    case 2117:
        put32(out, m_alarms);
        return out;
    case 2118:
        put32(out, m_state);
        return out;
    case 2119:
        m_alarms = 0;
        return c_ok;
    case 2120:
        // Only bit 15 changes here and in 2121, so other bits given to setStateWord survive:
        // 0x8001 becomes 0x0001.
        m_state &= ~0x8000u;
        m_laser = 0;
        return c_ok;
    case 2121:
        m_state |= 0x8000u;
        return c_ok;
    case 2123:
        return {1, 1};
    case 2124:
        return {m_lock};
    case 2125:
        m_pwmFreq = wordArg();
        return c_ok;
    case 2126:
        return quoted(m_kinetis);
    case 2127:
        return quoted(byteArg() == 0 ? m_nimbra1 : m_nimbra2);
    case 2128:
        return {m_revision, 0};
    case 2131: {
        const unsigned first = in[1] | (in[2] << 8);
        const unsigned count = in[3] | (in[4] << 8);
        for (unsigned i = first; i < first + count; ++i) {
            // Indices past the table read as 0, which keeps the answer at two bytes per requested
            // value.
            put16(out, static_cast<std::uint16_t>(i < c_dsvValues ? m_dsv[i] : 0));
        }
        return out;
    }
    case 2135:
        m_laser = byteArg();
        return c_ok;
    case 2144:
        put16(out, 1);
        put32(out, 2);
        put32(out, 0x40400000u);
        put16(out, 4);
        put16(out, 5);
        put16(out, 6);
        put16(out, 7);
        return out;
    case 2152:
        // The answer depends on the argument, so replies can be told apart: argument 5 gives 1005.
        put32(out, 1000u + wordArg());
        return out;
    case 2160:
        return {m_error};
    // Accepted without effect on the registers; the request still shows up in commands().
    case 2101:
    case 2102:
    case 2103:
    case 2129:
    case 2130:
    case 2136:
    case 2141:
    case 2142:
    case 2149:
    case 2150:
    case 2154:
    case 2155:
    case 2156:
        return c_ok;
    default:
        return {0};
    }
}

} // namespace tavdevsim
