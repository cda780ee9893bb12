// The per-object fill attribute: a counted reference to a shared fill item (which may be
// missing: such a fill draws nothing) and the object it belongs to.
#pragma once

#include "vxutil/AColor.h"
#include "vxutil/AFPoint.h"
#include "vxutil/AQuickMatrix.h"
#include "vxutil/ARoot.h"

#include <cstdint>

class ABrushItem;
class AColorItem;
class ADevice;
class AFRect;
class AObject;
class ASolidBrushItem;

class ABrush : public ARoot
{
    VX_DECLARE_PERSISTENT(ABrush)
  public:
    explicit ABrush(ABrushItem* item = nullptr);
    ABrush(const ABrush&) = delete;
    ABrush& operator=(const ABrush&) = delete;
    ~ABrush() override;

    virtual AColor Color() const;
    virtual AColor outputColor(const AString* profile) const;
    virtual int IsSolid() const { return 0; }
    virtual ABrushItem* BrushItem() const { return m_item; }
    // Old item count - 1 (deleted when owned), new item (may be null) count + 1. Returns 1.
    virtual int SetBrushItem(ABrushItem* item);
    // Whether the fill depends on the geometry (then the object's result must be rebuilt).
    virtual int ApplyBrush(const AFRect& rect);
    virtual int ApplyBrush(AObject* object);
    virtual void AssociateBrush();
    virtual void SetParent(AObject* parent) { m_parent = parent; }
    virtual AObject* GetParent() const { return m_parent; }
    // 1 when both fills refer to the very same item.
    virtual int equal(const ABrush& other) const;
    virtual int fill(ADevice* device, const AFRect& rect);
    virtual int fill(ADevice* device);
    virtual int fillMask(ADevice* device, const AFRect& rect);
    virtual int fillMask(ADevice* device);
    virtual int IsGradient() const { return 0; }
    virtual int IsPattern() const { return 0; }
    // A fill that follows the geometry changes with it; the base fill stays as it is.
    virtual void move(double dx, double dy);
    virtual void scale(const AFPoint& centre, double sx, double sy);
    virtual void rotate(const AFPoint& centre, double angle);
    virtual void shear(const AFPoint& centre, double amount, double angle);
    virtual void applyMatrix(const AQuickMatrix& m);

    int isOwnerBrush() const { return m_ownsItem; }
    void setOwnerBrush(int owner) { m_ownsItem = owner; }

    // Duplicates and owns the source's item when the source owned it, else shares it.
    int deepCopy(const ARoot& src) override;
    // Tag 0 the root block, tag 1 the item (object), tag 2 the parent (object). A fill without
    // item loads (it stands for "no fill"); the figure holding it drops it.
    int vextoSerialize(AArchive& ar) override;

  private:
    ABrushItem* m_item = nullptr;
    AObject* m_parent = nullptr;
    int32_t m_ownsItem = 0;
};

class ASolidBrush : public ABrush
{
    VX_DECLARE_PERSISTENT(ASolidBrush)
  public:
    ASolidBrush() = default;
    explicit ASolidBrush(ASolidBrushItem* item);
    // A new solid item on the colour, named after it; with owner 0 the fill is handed to the
    // active document's tables (which may replace the item by an equal one already there).
    ASolidBrush(AColorItem* color, int owner);
    // An owned solid item with an owned RGB colour; a null name becomes "(%d %d %d)".
    ASolidBrush(const AColor& color, const char* name);

    int IsSolid() const override { return 1; }
    AColor Color() const override;
    AColor outputColor(const AString* profile) const override;
    int equal(const ABrush& other) const override;

    int isShowWireFrameOnly() const { return m_wireFrameOnly; }
    void setShowWireFrameOnly(int on) { m_wireFrameOnly = on; }

    int deepCopy(const ARoot& src) override;
    // Tag 0 the fill block, tag 1 the wire-frame flag (0 when absent).
    int vextoSerialize(AArchive& ar) override;

  private:
    int32_t m_wireFrameOnly = 0;
};
