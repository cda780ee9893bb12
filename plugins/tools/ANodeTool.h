// Node editing of the selected editable path: its points and their handles show as the tool's
// handles. A press on a point makes it the current point and drags it; a press on a handle drags
// the handle (the other handle follows as the point's type says); a double click on an edge
// inserts a point there, keeping the curve's shape. Delete removes the current point (its
// neighbours refitted), Insert puts a point halfway along the segment ending at it; "b" breaks
// the path at it, "j" joins the ends of an open path, "c" converts it between a corner of lines
// and a smooth curve point. With a second open editable path selected, a press on one of its
// points makes that path the edited one, and "j" joins the two paths into one: the current end
// point (else the nearer end) meets the nearer end of the other path. Each edit is one undo step;
// a press off the paths selects what it hits.
#pragma once

#include "tavion/ui/ATool.h"

class AEditPath;
class APathPoint;

class ANodeTool : public ATool
{
  public:
    static const AString s_name;
    // The undo steps' names.
    static constexpr const char* kMovePointName = "Move Point";
    static constexpr const char* kMoveHandleName = "Move Handle";
    static constexpr const char* kInsertPointName = "Insert Point";
    static constexpr const char* kDeletePointName = "Delete Point";
    static constexpr const char* kBreakName = "Break Path";
    static constexpr const char* kJoinName = "Join Path";
    static constexpr const char* kConvertName = "Convert Point";

    ANodeTool();
    const AString& getClassName() const override { return s_name; }

    using ATool::onToolStart;
    int onToolStart() override;
    int onSelectionChange() override;
    int onButtonDown(unsigned flags, const AFPoint& point) override;
    int onMouseMove(unsigned flags, const AFPoint& point) override;
    int onButtonUp(unsigned flags, const AFPoint& point) override;
    int onButtonDblClk(unsigned flags, const AFPoint& point) override;
    int onKey(unsigned flags, KEY_CODE key, int repeat) override;
    int onChar(unsigned ch, unsigned flags) override;
    int onToolAbort() override;
    unsigned short getCursorID(unsigned flags, const AFPoint& point) override;
    AFRect drawHandles(ADevice* device) override;

    // The path being edited (the first editable path of the selection) and its current point.
    AEditPath* getPath() const { return m_path; }
    int getCurrentIndex() const { return m_current; }
    void setCurrentIndex(int i) { m_current = i; }

    // The edits, each one undo step; false when refused (nothing changed).
    bool insertPointAt(const AFPoint& point);
    bool insertPointBefore(int index);
    bool deletePoint();
    bool breakAtPoint();
    // Closes the open path, or, with another open editable path selected, joins the two.
    bool join();
    // Joins `other` (an open editable path of the same parent) onto the edited open path: the
    // edited path's current end point (else the end nearer to `other`) meets the nearer end of
    // `other` by a straight segment, or the two become one point where they coincide; `other`
    // goes. False when refused.
    bool joinPaths(AEditPath* other);
    bool convertPoint();

    static ARoot* create() { return new ANodeTool(); }

  private:
    enum class Drag { none, point, handle1, handle2 };
    void findPath();
    // Another open editable path of the selection than the edited one, or null.
    AEditPath* otherOpenPath() const;
    APathPoint* current() const;
    // Splits the segment from point `from` to point `to` at t (0..1), as part of an open change.
    bool split(int from, int to, double t);
    void begin();
    bool end(const char* name, bool changed);

    AEditPath* m_path = nullptr;
    int m_current = -1;
    Drag m_drag = Drag::none;
    bool m_moved = false;
};
