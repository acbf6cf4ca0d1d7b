#pragma once

#include "Bss/Bss_Tsk/BSS_TSK_Subject.h"
#include "Mal/Mal_Tsk/MAL_TSK_Subject.h"

namespace MAL::TSK {

// A basekit subject repeating every notification of a MAL subject, in the notifying thread.
class SubjectAdapterC : public BSS::TSK::SubjectC, public MAL::TSK::ObserverC
{
public:
    explicit SubjectAdapterC(MAL::TSK::SubjectC& subject);
    ~SubjectAdapterC() override;
    void update(unsigned short messageId, unsigned int value) override;
    // Attaching and detaching on the adapter concern its basekit observers.
    using BSS::TSK::SubjectC::attach;
    using BSS::TSK::SubjectC::detach;

private:
    MAL::TSK::SubjectC* m_poSubject;
};

} // namespace MAL::TSK
