/*
 * Splits a template into a text prefix and a counter and joins them again into names, counting up
 * or down by one. When the counter gains a digit, a zero is taken off the prefix to keep the
 * width. The mutex is recursive because locked methods call each other; prefix, counter and zero
 * flag change together under it.
 */
#include "datadirectory/SequenceNameConstructor.h"

#include "tavutil/Assertion.h"

#include <stdexcept>

namespace tgx {

namespace {

std::size_t digitCount(std::uint64_t value)
{
    return std::to_string(value).size();
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

SequenceNameConstructor::SequenceNameConstructor(std::string const& templateName)
{
    setSequenceName(templateName);
}

SequenceNameConstructor::SequenceNameConstructor(std::uint64_t number)
{
    setSequenceName(std::to_string(number));
}

void SequenceNameConstructor::setSequenceName(std::string const& templateName)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // The split of "(.*?0*)(\d+$)": the final digit run, whose leading zeros go to the prefix as long as
    // one digit is left for the counter.
    std::size_t runStart = templateName.size();
    while (runStart > 0 && isDigit(templateName[runStart - 1])) {
        --runStart;
    }
    if (runStart == templateName.size()) {
        // A template without a final digit starts at 1: Setup gives Setup1.
        m_templateName = templateName;
        m_incrementer = 1;
    } else {
        std::size_t digits = runStart;
        // Scan007 splits into Scan00 and 7. Scan000 keeps its last zero and splits into Scan00 and
        // 0, so stoull gets at least one digit.
        while (digits + 1 < templateName.size() && templateName[digits] == '0') {
            ++digits;
        }
        m_templateName = templateName.substr(0, digits);
        m_incrementer = std::stoull(templateName.substr(digits));
    }
    m_startIncrementer = m_incrementer;
    m_zeroRemoved = false;
}

std::string const& SequenceNameConstructor::getTemplateName() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_templateName;
}

std::string SequenceNameConstructor::getSequenceName() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_templateName + std::to_string(m_incrementer);
}

std::string SequenceNameConstructor::getSequenceNameAndIncrement()
{
    // Held over both calls, so two threads cannot draw the same name in between.
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::string name = getSequenceName();
    incrementSequence();
    return name;
}

void SequenceNameConstructor::incrementSequence()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const std::size_t oldDigits = digitCount(m_incrementer);
    ++m_incrementer;
    // From Scan009, 9 becomes 10 and the prefix Scan00 becomes Scan0, giving Scan010. Without a
    // zero to give up the name grows: Scan9 becomes Scan10.
    if (!m_templateName.empty() && m_templateName.back() == '0' && digitCount(m_incrementer) > oldDigits) {
        m_templateName.pop_back();
        m_zeroRemoved = true;
    } else {
        m_zeroRemoved = false;
    }
}

void SequenceNameConstructor::decrementSequence()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!(m_incrementer > m_startIncrementer)) {
        throw std::logic_error(assertion::text("m_incrementer > m_startIncrementer",
                                               "You must not decrement below the start of the sequence",
                                               "src/lib/datadirectory/SequenceNameConstructor", 114));
    }
    --m_incrementer;
    if (m_zeroRemoved) {
        m_templateName.push_back('0');
        m_zeroRemoved = false;
    }
}

std::string SequenceNameConstructor::getLastSequenceName() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // The counter stands at its start, so there is no earlier name.
    if (m_incrementer == m_startIncrementer) {
        return std::string();
    }
    // Right after Scan009 became Scan010, the zero is put back and 9 is joined to Scan00.
    return m_templateName + (m_zeroRemoved ? "0" : "") + std::to_string(m_incrementer - 1);
}

} // namespace tgx
