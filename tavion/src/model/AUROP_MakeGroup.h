// The undo operation of grouping and ungrouping: it keeps the position list of the move and
// replays group or ungroup on the container. While the group is out of the drawing (an ungrouping
// done, or a grouping undone) the operation owns it and deletes it with itself.
#pragma once

#include "tavion/model/AUndoRedoOp.h"

class AGroup;

class AUROP_MakeGroup : public AUndoRedoOp
{
    VX_DECLARE_CLASSNAME(AUROP_MakeGroup)
  public:
    // grouped: 1 for an operation made by grouping, 0 by ungrouping. Takes the position list.
    AUROP_MakeGroup(AGroup* container, int grouped, APtrList* positions);
    ~AUROP_MakeGroup() override;
    int execute() override;

  private:
    AGroup* m_container;
    int m_grouped;
    APtrList* m_positions;
};
