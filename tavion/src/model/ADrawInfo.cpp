/*
 * Builds a drawing context and flips its ignore-effect switch, handing back the old value so a
 * caller can restore it.
 */
#include "tavion/model/ADrawInfo.h"

ADrawInfo::ADrawInfo(unsigned long flags, ADocView* view, unsigned long dest)
    : m_flags(unsigned(flags | kFillBitmap)), m_dest(unsigned(dest)), m_docView(view)
{
}

// Dereferences other, so it must not be null.
ADrawInfo::ADrawInfo(const ADrawInfo* other) : ADrawInfo(*other) {}

int ADrawInfo::setIgnoreEffect(int on, AObject* top)
{
    const int previous = getIgnoreEffect();
    m_flags = on ? (m_flags | kIgnoreEffect) : (m_flags & ~unsigned(kIgnoreEffect));
    m_topObject = top;
    return previous;
}
