#include "tavion/model/AUROP_MakeGroup.h"

#include "tavion/model/AGroup.h"

VX_IMPLEMENT_CLASSNAME(AUROP_MakeGroup)

AUROP_MakeGroup::AUROP_MakeGroup(AGroup* container, int grouped, APtrList* positions)
    : m_container(container), m_grouped(grouped), m_positions(positions)
{
}

AUROP_MakeGroup::~AUROP_MakeGroup()
{
    if (!m_positions)
        return;
    // The group is out of the drawing after an ungrouping that stands done or a grouping that
    // stands undone; then nobody else holds it (its children were given back to the container).
    const bool groupOut = m_grouped ? !isUndoEnabled() : isUndoEnabled();
    if (groupOut && !m_positions->IsEmpty()) {
        auto* last = static_cast<ITEM_POSITION*>(m_positions->GetTail());
        if (last->object && !last->object->getParent())
            delete last->object;
    }
    AParent::releaseObjPosList(m_positions);
    delete m_positions;
}

int AUROP_MakeGroup::execute()
{
    // Undoing a grouping ungroups, undoing an ungrouping groups; redo the reverse.
    const bool doGroup = m_grouped ? !isUndoEnabled() : isUndoEnabled();
    if (doGroup)
        m_container->group(m_positions);
    else
        m_container->ungroup(m_positions);
    toggleUndoEnabledFlag();
    return 1;
}
