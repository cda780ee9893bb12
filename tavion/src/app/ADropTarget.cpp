#include "tavion/app/ADropTarget.h"

ADropTarget::ADropTarget(uint16_t formats) : m_dragDropMgr(std::make_unique<ADragDropMgr>(this, formats)) {}

ADropTarget::~ADropTarget() = default;

void ADropTarget::updateTarget(AObList*, const CPoint&) {}

void ADropTarget::updateTarget(AReferItem*, const CPoint&) {}

void ADropTarget::onDragOver(const CPoint&) {}

int ADropTarget::registerWnd(CWnd* window)
{
    return m_dragDropMgr->Register(window) ? 1 : 0;
}
