#include "tavion/model/AListener.h"

#include "tavion/model/ABroadcaster.h"

#include <algorithm>

AListener::~AListener()
{
    while (!m_attachedTo.empty()) {
        ABroadcaster* broadcaster = m_attachedTo.back();
        broadcaster->forgetListener(this);
        // forgetListener drops every entry of that broadcaster; make sure of it so the loop ends.
        std::erase(m_attachedTo, broadcaster);
    }
}

void AListener::suspendListening()
{
    ++m_suspendCount;
}

void AListener::resumeListening()
{
    if (m_suspendCount > 0)
        --m_suspendCount;
}
