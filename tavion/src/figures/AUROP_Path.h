// Undo operations of path edits: the start point, appended or removed segments, reversal and the
// change of one segment. Each execute performs its change in the due direction and flips it.
#pragma once

#include "tavion/figures/APathSegment.h"
#include "tavion/model/AUndoRedoOp.h"

class APath;

class AUROP_Path_Reverse : public AUndoRedoOp
{
    VX_DECLARE_CLASSNAME(AUROP_Path_Reverse)
  public:
    explicit AUROP_Path_Reverse(APath* path) : m_path(path) {}
    int execute() override;

  private:
    APath* m_path;
};

class AUROP_Path_SetStartPt : public AUndoRedoOp
{
    VX_DECLARE_CLASSNAME(AUROP_Path_SetStartPt)
  public:
    AUROP_Path_SetStartPt(APath* path, const AFPoint& point) : m_path(path), m_point(point) {}
    void setPoint(const AFPoint& point) { m_point = point; }
    // Swaps the path's start point with the stored one.
    int execute() override;

  private:
    APath* m_path;
    AFPoint m_point;
};

class AUROP_Path_ModifySegment : public AUndoRedoOp
{
    VX_DECLARE_CLASSNAME(AUROP_Path_ModifySegment)
  public:
    explicit AUROP_Path_ModifySegment(const APathSegment& segment) : m_segment(segment) {}
    // Swaps the path's segment at the stored number with the stored copy.
    int execute() override;

  private:
    APathSegment m_segment;
};

class AUROP_Path_AddDel_Segment : public AUndoRedoOp
{
    VX_DECLARE_CLASSNAME(AUROP_Path_AddDel_Segment)
  public:
    // added 1: the segment was appended; 0: it was removed from the end.
    AUROP_Path_AddDel_Segment(const APathSegment& segment, int added) : m_segment(segment), m_added(added) {}
    int execute() override;

  private:
    APathSegment m_segment;
    int m_added;
};
