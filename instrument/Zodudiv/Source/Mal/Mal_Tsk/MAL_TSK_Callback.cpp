/*
 * Runs a callback by double dispatch: a member callback goes to its target's virtual execute,
 * which checks the level and calls back into executeMember, while free functions are called
 * directly.
 */
#include "Mal/Mal_Tsk/MAL_TSK_Callback.h"

namespace MAL::TSK {

void CommandC::execute(const CallbackC& callback, unsigned short messageId, unsigned int value, void* pointer)
{
    // Callbacks bound with another level are ignored here; a subclass must override execute to run
    // them.
    if (callback.getInheritanceLevel() == COMMAND_INHERITANCE_LEVEL) {
        callback.executeMember(*this, messageId, value, pointer);
    }
}

void CallbackC::execute(unsigned short messageId, unsigned int value, void* pointer) const
{
    // A member callback with a null target does nothing, since its free function pointers are null
    // too.
    if ((m_pmMember != nullptr || m_pmMemberPointer != nullptr) && m_poTarget != nullptr) {
        m_poTarget->execute(*this, messageId, value, pointer);
    } else if (m_pfFunction != nullptr) {
        m_pfFunction(messageId, value);
    } else if (m_pfPointerFunction != nullptr) {
        m_pfPointerFunction(messageId, value, pointer);
    }
}

void CallbackC::executeMember(CommandC& target, unsigned short messageId, unsigned int value,
                              void* pointer) const
{
    if (m_pmMember != nullptr) {
        (target.*m_pmMember)(messageId, value);
    } else if (m_pmMemberPointer != nullptr) {
        (target.*m_pmMemberPointer)(messageId, value, pointer);
    }
}

bool CallbackC::isSet() const
{
    return m_pfFunction != nullptr || m_pfPointerFunction != nullptr || m_pmMember != nullptr ||
           m_pmMemberPointer != nullptr;
}

} // namespace MAL::TSK
