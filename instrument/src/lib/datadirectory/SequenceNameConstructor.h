#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace tgx {

// Names of acquisition sequences from a template: a text prefix and a decimal counter that keeps the
// width of a zero-padded template (Scan007, Scan008, ... Scan010).
class SequenceNameConstructor
{
public:
    explicit SequenceNameConstructor(std::string const& templateName);
    explicit SequenceNameConstructor(std::uint64_t number);

    void setSequenceName(std::string const& templateName);
    std::string const& getTemplateName() const;
    std::string getSequenceName() const;
    std::string getSequenceNameAndIncrement();
    void incrementSequence();
    void decrementSequence();
    std::string getLastSequenceName() const;

private:
    std::string m_templateName;
    std::uint64_t m_incrementer = 0;
    std::uint64_t m_startIncrementer = 0;
    mutable std::recursive_mutex m_mutex;
    bool m_zeroRemoved = false;
};

} // namespace tgx
