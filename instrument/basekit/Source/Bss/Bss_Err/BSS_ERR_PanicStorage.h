/*
 * Holds one assertion or panic as its own copies of text and module, so a record stays readable
 * after the reporting call has returned and its buffers are gone.
 */
#pragma once

#include <string>

namespace BSS::ERR {

// Tells the two event kinds apart; the type number cannot, since a panic may also be reported with
// type 0.
enum PanicTypeT { PT_Panic = 0, PT_Assert = 1 };

// One assertion or panic as a value.
class PanicStorageC
{
public:
    PanicStorageC(PanicTypeT kind, const std::string& text, int param1, int param2, const std::string& module,
                  int line);
    PanicStorageC(PanicTypeT kind, const std::string& text, unsigned int type, int param1, int param2,
                  const std::string& module, int line);

    PanicTypeT getPanicType() const { return m_ePanicType; }
    void setPanicType(PanicTypeT kind) { m_ePanicType = kind; }
    // Returns a copy, so a later setText does not change a string the caller already holds.
    std::string getText() const { return m_sText; }
    void setText(const std::string& text) { m_sText = text; }
    unsigned int getType() const { return m_uiType; }
    void setType(unsigned int type) { m_uiType = type; }
    int getParam1() const { return m_iParam1; }
    void setParam1(int value) { m_iParam1 = value; }
    int getParam2() const { return m_iParam2; }
    void setParam2(int value) { m_iParam2 = value; }
    std::string getModule() const { return m_sModule; }
    void setModule(const std::string& module) { m_sModule = module; }
    int getLine() const { return m_iLine; }
    void setLine(int line) { m_iLine = line; }

    bool operator==(const PanicStorageC& other) const;

private:
    PanicTypeT m_ePanicType;
    std::string m_sText;
    // Stays 0 in the assertion records that SysPanicForwarderC builds.
    unsigned int m_uiType;
    int m_iParam1;
    int m_iParam2;
    std::string m_sModule;
    int m_iLine;
};

} // namespace BSS::ERR
