// One anchor point of an editable path: its location, the two Bezier handles that belong to it
// (held relative to the location) and a point type that says how the segment ending here is
// shaped and how the two handles are coupled. A point lives as a child of an AEditPath; it draws
// itself as an edit handle and answers hit tests, and has no pen, fill or path of its own.
//
// APathPointAttrib is the point's geometry as an attribute snapshot: every undoable point edit
// takes a copy, changes it and hands it to AObject::onChangeAttributes.
#pragma once

#include "tavion/model/AAttrib.h"
#include "tavion/model/AObject.h"

#include <cstdint>
#include <utility>

// The stored values are fixed.
enum EPointType : uint32_t {
    EPT_LINE = 0,      // the segment ending here is a line; handle 1 is (0, 0) and ignored
    EPT_CORNER = 1,    // a curve; handles independent
    EPT_SMOOTH = 2,    // a curve; handles collinear and opposite, lengths independent
    EPT_SYMMETRIC = 3, // a curve; handle 1 = minus handle 2
};

class APathPointAttrib : public AAttrib
{
    VX_DECLARE_PERSISTENT(APathPointAttrib)
  public:
    // Within this on each axis a handle lies on its anchor, handles mirror or are collinear.
    static constexpr double kTolerance = 1e-5;

    APathPointAttrib() = default;
    // The control points are absolute and stored relative to the location.
    APathPointAttrib(const AFPoint& location, const AFPoint& cp1, const AFPoint& cp2, EPointType type);

    // Re-derives the type from the handles (never gives a line point).
    void syncPointType();
    // Makes handle 1 follow handle 2 (symmetric: mirrored; smooth: opposite with its own length).
    void extrapolatePoint1();
    // Makes handle 2 follow handle 1.
    void extrapolatePoint2();

    int deepCopy(const ARoot& src) override;

    AFPoint m_location;
    AFPoint m_cp1; // relative to the location
    AFPoint m_cp2; // relative to the location
    EPointType m_type = EPT_LINE;
};

class APathPoint : public AObject
{
    VX_DECLARE_PERSISTENT(APathPoint)
  public:
    // The handle size in inches when no view tells the device's resolution: six pixels at
    // 72 pixels per inch.
    static constexpr double kDefaultHandleSize = 6.0 / 72.0;

    APathPoint();
    APathPoint(const AFPoint& location, EPointType type);
    // The control points are taken as relative to the location.
    APathPoint(const AFPoint& location, EPointType type, const AFPoint& cp1, const AFPoint& cp2);
    ~APathPoint() override;

    // ---- direct access (no undo, no notification)
    const AFPoint& getLocation() const { return m_attrib.m_location; }
    // The handles move with the location.
    void setLocation(const AFPoint& p) { m_attrib.m_location = p; }
    // Absolute handles.
    AFPoint getControlPoint1() const;
    AFPoint getControlPoint2() const;
    void setControlPoint1(const AFPoint& p);
    void setControlPoint2(const AFPoint& p);
    // Handles relative to the location.
    const AFPoint& getRelativeControlPoint1() const { return m_attrib.m_cp1; }
    const AFPoint& getRelativeControlPoint2() const { return m_attrib.m_cp2; }
    // Exchanges the two handles (relative values, so nothing is rounded).
    void swapControlPoints() { std::swap(m_attrib.m_cp1, m_attrib.m_cp2); }
    EPointType getPointType() const { return m_attrib.m_type; }
    void setPointType(EPointType type) { m_attrib.m_type = type; }
    void syncPointType() { m_attrib.syncPointType(); }
    void extrapolatePoint1() { m_attrib.extrapolatePoint1(); }
    void extrapolatePoint2() { m_attrib.extrapolatePoint2(); }
    double getHandleSize() const { return m_handleSize; }

    // ---- undoable edits
    int onChangeLocation(const AFPoint& p);
    // follow: the other handle follows; else the type is re-derived.
    int onChangeControlPoint1(const AFPoint& p, int follow);
    // On a line point the handle is stored and nothing else changes.
    int onChangeControlPoint2(const AFPoint& p, int follow);
    // Polar forms: a null length or angle keeps the handle's present one.
    int onChangeControlPoint1(const double* length, const double* angle, int follow);
    int onChangeControlPoint2(const double* length, const double* angle, int follow);
    int onChangePointType(EPointType type, int fromHandle2);

    // ---- AObject
    int deepCopy(const ARoot& src) override;
    // Tag 4 the object block, tag 1 the type (one byte), tag 3 the location, tag 2 both handles
    // (relative).
    int vextoSerialize(AArchive& ar) override;
    int getAttributes(AAttrib* attrib) const override;
    int setAttributes(const AAttrib* attrib) override;
    AAttrib* createAttrib() const override;
    // Those of the owning parent; null without one.
    APen* getPen() const override;
    ABrush* getBrush() const override;
    int getBoundingBox(AFRect* box) override;
    int getFrameExtent(AFRect* box) override;
    // Both give the location when the point test hits (control points are never answered).
    int getNearestPoint(const AFPoint& p, double tolerance, AFPoint& out) override;
    int getNearestControlPoint(const AFPoint& p, double tolerance, AFPoint& out) override;
    void lock() override;
    void unlock() override;
    int hitTest(const AFPoint& point, unsigned flags, double tolerance) override;
    int hitTest(const AFRect& rect, unsigned flags, double tolerance) override;
    int draw(ADevice* device, ADrawInfo* info) override;
    AObject* convertToPath() override { return nullptr; }
    // A locked point ignores these; all return 1.
    int move(double dx, double dy) override;
    int scale(const AFPoint& centre, double sx, double sy) override;
    int rotate(const AFPoint& centre, double angle) override;
    int shear(const AFPoint& centre, double amount, double angle) override;
    int applyMatrix(const AQuickMatrix& m) override;
    // The location becomes m's translation (then m applies to the handles too).
    int setMatrix(const AQuickMatrix* m) override;
    // The identity with the location as translation.
    int getMatrix(AQuickMatrix* m) const override;
    // The handle size: six pixels of the active view's device, else kDefaultHandleSize.
    virtual void updateBoundingBox();

  private:
    void init();
    int changeAttrib(const APathPointAttrib& copy);

    APathPointAttrib m_attrib;
    double m_handleSize = 1e-5;
};
