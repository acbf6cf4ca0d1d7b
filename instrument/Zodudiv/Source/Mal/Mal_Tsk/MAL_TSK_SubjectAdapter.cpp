/*
 * Bridges two subject types: it observes a MAL subject and notifies its own basekit observers with
 * an empty message object.
 */
#include "Mal/Mal_Tsk/MAL_TSK_SubjectAdapter.h"

#include "Bss/Bss_Tsk/BSS_TSK_MsgObject.h"

namespace MAL::TSK {

SubjectAdapterC::SubjectAdapterC(MAL::TSK::SubjectC& subject) : BSS::TSK::SubjectC(0), m_poSubject(&subject)
{
    MAL::TSK::ObserverC::attach(m_poSubject);
}

SubjectAdapterC::~SubjectAdapterC()
{
    // Must come before the base destructors run, or update() could reach a half-destroyed adapter.
    // The plain name would mean the basekit detach.
    MAL::TSK::ObserverC::detach();
}

void SubjectAdapterC::update(unsigned short messageId, unsigned int value)
{
    notify(messageId, static_cast<int>(value), boost::shared_ptr<BSS::TSK::MsgObjectI>());
}

} // namespace MAL::TSK
