/*
 * Translates the parsed options into calls on the motor. run() goes through the actions in a fixed
 * order and keeps two kinds of trouble apart: a motor operation that fails ends the run, while an
 * argument that makes no sense is logged, noted as refused and passed over. Register access comes
 * last and uses registerAddress() for both reading and writing.
 */
#include "whirlctl/MotorActions.h"

#include "fastaxismotor/FastAxisMotor.h"
#include "tavrinolog/TavrinoLogger.h"

#include <cstdint>
#include <cstdio>
#include <set>
#include <stdexcept>
#include <string>

namespace tgx::whirlctl {

using Category = TavrinoLogger::Category;

namespace {

constexpr int c_maxSpeed = 4096;

const std::set<std::uint8_t> c_validRegisters = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06,
                                                 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x2A};

// The text as std::stoul with base 16 reads it; false when it is no number or out of its range.
bool hexNumber(const std::string& text, unsigned long& value)
{
    // std::stoul throws std::invalid_argument for "xyz" and std::out_of_range for too large a
    // number; both derive from std::logic_error. Base 16 takes "2a" as well as "0x2a", both 42.
    try {
        value = std::stoul(text, nullptr, 16);
        return true;
    } catch (const std::logic_error&) {
        return false;
    }
}

} // namespace

bool isValidMotorRegister(unsigned char address)
{
    return c_validRegisters.count(address) != 0;
}

MotorActions::MotorActions(TavrinoLogger& logger, FastAxisMotor& motor, const CommandLine& commandLine)
    : m_logger(logger), m_motor(motor), m_commandLine(commandLine)
{
}

MotorActions::Result MotorActions::run()
{
    bool refused = false;
    // An option that was not given counts as success, and && stops at the first operation that
    // returns false. The order of the terms is therefore the order on the motor: the direction is
    // set before speed() enables it.
    const bool ran = (!m_commandLine.given(CommandLine::Brake) || brake()) &&
                     (!m_commandLine.given(CommandLine::Reset) || m_motor.resetMotor()) &&
                     (!m_commandLine.given(CommandLine::Init) || m_motor.reInitialize()) &&
                     (!m_commandLine.given(CommandLine::Direction) || direction(refused)) &&
                     (!m_commandLine.given(CommandLine::Speed) || speed(refused));
    if (!ran) {
        return Failed;
    }
    // Reached when the chain above did not fail, even if an argument in it was refused. A failed
    // access gives Refused, not Failed.
    if ((m_commandLine.given(CommandLine::Write) || m_commandLine.given(CommandLine::Register)) &&
        !registerAccess()) {
        refused = true;
    }
    return refused ? Refused : Done;
}

// Just the exact text "0" releases the brake; any other argument engages it.
bool MotorActions::brake()
{
    return m_commandLine.argument(CommandLine::Brake) == "0" ? m_motor.breakDisable() : m_motor.breakEnable();
}

// The return value speaks for the motor, the flag for the argument: a text such as "cw" sets
// refused and returns true, so that run() carries on with the speed.
bool MotorActions::direction(bool& refused)
{
    const std::string& text = m_commandLine.argument(CommandLine::Direction);
    if (text == "CW") {
        return m_motor.setDirection(FastAxisMotor::Clockwise);
    }
    if (text == "CCW") {
        return m_motor.setDirection(FastAxisMotor::CounterClockwise);
    }
    m_logger.log(Category::ERROR, "main", "Direction argument not valid, should be CW or CCW");
    refused = true;
    return true;
}

bool MotorActions::speed(bool& refused)
{
    const std::string& text = m_commandLine.argument(CommandLine::Speed);
    int value = 0;
    // "fast" throws std::invalid_argument and "99999999999" std::out_of_range, as it does not fit
    // an int; the one handler takes both.
    try {
        value = std::stoi(text);
    } catch (const std::logic_error&) {
        m_logger.log(Category::ERROR, "main", "Speed argument error: %s is not a decimal number",
                     text.c_str());
        refused = true;
        return true;
    }
    if (value < 0 || value > c_maxSpeed) {
        m_logger.log(Category::ERROR, "main", "Speed argument error: allowed range is [0-4096]");
        refused = true;
        return true;
    }
    // Zero switches the motor off instead of setting a speed of no ticks.
    if (value == 0) {
        return m_motor.disable();
    }
    // The motor is enabled first, and no speed is sent if that fails.
    return m_motor.enable() && m_motor.setSpeedTicks(static_cast<unsigned short>(value));
}

bool MotorActions::registerAddress(const char* prefix, unsigned char& address)
{
    const std::string& text = m_commandLine.argument(CommandLine::Register);
    unsigned long number = 0;
    if (!hexNumber(text, number)) {
        m_logger.log(Category::ERROR, "main", "%s error: register %s is not a hexadecimal number", prefix,
                     text.c_str());
        return false;
    }
    address = static_cast<unsigned char>(number & 0xFF);
    // The check comes before any transfer, so an unknown address never reaches the motor. The
    // message shows it in decimal: "0c" is reported as register 12.
    if (!isValidMotorRegister(address)) {
        m_logger.log(Category::ERROR, "main", "%s error: register %d not valid", prefix, address);
        return false;
    }
    return true;
}

// The write option decides the kind of access: with it the register is written and an address is
// required, without it the register is read and its value printed.
bool MotorActions::registerAccess()
{
    unsigned char address = 0;
    if (m_commandLine.given(CommandLine::Write)) {
        if (!m_commandLine.given(CommandLine::Register)) {
            m_logger.log(Category::ERROR, "main",
                         "Write register error: need -R for specifying register address");
            return false;
        }
        if (!registerAddress("Write register", address)) {
            return false;
        }
        const std::string& text = m_commandLine.argument(CommandLine::Write);
        unsigned long number = 0;
        if (!hexNumber(text, number)) {
            m_logger.log(Category::ERROR, "main",
                         "Write register error: value %s is not a hexadecimal number", text.c_str());
            return false;
        }
        if (!m_motor.writeReg(address, static_cast<unsigned short>(number & 0xFFFF))) {
            m_logger.log(Category::ERROR, "main", "Write register error: failed to write to address 0x%x",
                         address);
            return false;
        }
        return true;
    }
    if (!registerAddress("Read register", address)) {
        return false;
    }
    unsigned short value = 0;
    if (!m_motor.readReg(address, value)) {
        m_logger.log(Category::ERROR, "main", "Read register error: failed to read from address 0x%x",
                     address);
        return false;
    }
    // The value is printed in hexadecimal without leading zeros, 0x0BEE as "0xbee", and flushed at
    // once rather than left in the buffer of stdout.
    std::printf("0x%x\n", value);
    std::fflush(stdout);
    return true;
}

} // namespace tgx::whirlctl
