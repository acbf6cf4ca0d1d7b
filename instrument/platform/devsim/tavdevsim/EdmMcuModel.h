#pragma once

#include "tavdevsim/SepSlave.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace tavdevsim {

// The EDM board's microcontroller as a SEP slave (bus 0, 0x20, line GPIO 504): it answers the command
// ids 2101 to 2160 from a small state (state word, APD target and lock, rheostats, 164 DSV values,
// versions, last error) and can be told to misbehave per command id.
class EdmMcuModel : public SepSlave
{
public:
    using Bytes = std::vector<std::uint8_t>;
    struct Command
    {
        unsigned short id;
        Bytes payload;
        bool operator==(const Command& other) const { return id == other.id && payload == other.payload; }
    };

    EdmMcuModel();

    // Misbehaviour per id: no reply (the host times out), or this reply in place of the real one.
    void noReply(unsigned short id, bool on = true);
    void replyWith(unsigned short id, const Bytes& reply);
    void clearFaults();
    // All commands unanswered (a microcontroller that stopped answering).
    void silence(bool on);
    // The DSV read that covers this value index gets no reply, or a reply one byte short.
    void failDsvRead(unsigned index);
    void shortDsvRead(unsigned index);

    void setStateWord(std::uint32_t state);
    std::uint32_t stateWord() const;
    void setErrorCode(std::uint8_t code);
    void setVersions(const std::string& kinetis, const std::string& nimbra1, const std::string& nimbra2);
    void setBoardRevision(std::uint8_t revision);
    void setDsvValue(unsigned index, std::int16_t value);
    std::int16_t dsvValue(unsigned index) const;
    std::uint16_t apdTarget() const;

    // The commands received, in order, with their payloads; clearCommands forgets them.
    std::vector<Command> commands() const;
    std::vector<unsigned short> commandIds() const;
    void clearCommands();

    static constexpr unsigned c_dsvValues = 164;

private:
    bool answer(const Message& request, Bytes& reply);
    Bytes reply(const Message& request);

    mutable std::mutex m_stateMutex;
    std::set<unsigned short> m_noReply;
    std::map<unsigned short, Bytes> m_replies;
    std::set<unsigned> m_failDsv;
    std::set<unsigned> m_shortDsv;
    bool m_silent = false;
    std::size_t m_forgotten = 0;
    std::uint32_t m_state = 0;
    std::uint8_t m_error = 0;
    std::string m_kinetis = "K1.2.3";
    std::string m_nimbra1 = "N1-4.5";
    std::string m_nimbra2 = "N2-4.6";
    std::uint8_t m_revision = 2;
    std::vector<std::int16_t> m_dsv;
    std::uint16_t m_apdTarget = 0;
    std::uint8_t m_lock = 0;
    std::uint8_t m_rheostats[3] = {10, 20, 30};
    std::uint8_t m_gain = 0;
    std::uint16_t m_pwmFreq = 0;
    std::uint8_t m_laser = 0;
    std::uint32_t m_alarms = 0;
};

} // namespace tavdevsim
