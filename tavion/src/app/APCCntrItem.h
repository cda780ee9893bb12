// The design document's container item: it holds an embedded object for the AOleObject that
// shows it in the drawing (each points at the other), remembers the object's extent and the scale
// chosen when it first arrived, and translates between the drawing's coordinates and the item's
// pixel rectangle in the view it is edited in.
#pragma once

#include "ole/COleDocument.h"
#include "vxutil/AFRect.h"

class ADocView;
class AOleObject;
class AOSDocument;

class APCCntrItem : public COleClientItem
{
    DECLARE_DYNCREATE(APCCntrItem)
  public:
    explicit APCCntrItem(AOSDocument* document = nullptr);
    // The owner's item pointer is cleared.
    ~APCCntrItem() override;

    AOleObject* getOwner() const { return m_owner; }
    void setOwner(AOleObject* owner) { m_owner = owner; }
    int isExtentInitialized() const { return m_extentInitialized; }
    void setExtentInitialized(int on) { m_extentInitialized = on; }
    double getScale() const { return m_scale; }
    void setScale(double scale) { m_scale = scale; }
    CSize getCachedExtentValue() const { return m_cachedExtent; }

    // After the item's record: i32 extent initialised, double scale, i32 cached width and height
    // (0.01 mm).
    void Serialize(AArchive& ar) override;
    // A change of the object invalidates and updates the extent; state and aspect changes
    // invalidate.
    void OnChange(OLE_NOTIFICATION notification, DWORD param) override;
    BOOL OnGetItemPosition(CRect& position) override;
    void OnDeactivateUI(BOOL undoable) override;
    // Refused while the containing document is itself edited in place in another container.
    BOOL CanActivate() override;
    // Another item active in place in the same view is closed first.
    void OnActivate() override;
    void OnActivateUI() override;
    BOOL OnChangeItemPosition(const CRect& position) override;

    // The owner's bounding box (left untouched without owner).
    void getRect(AFRect& rect) const;
    // Maps the owner's box onto the rectangle (centre to centre, scaled by the sizes' ratios).
    void setRect(const AFRect& rect);
    // Redraws the item's rectangle in the owner's database.
    void invalidateItem();
    // Takes a new cached extent: the first time scaled so that the smaller side is 4 inches and
    // the object fits the page; later by the scale chosen then. Extents with a side of 0 or less
    // are ignored.
    void updateExtent();
    // The view the item is edited in place in (null when not in place).
    ADocView* GetActiveView() const;
    AOSDocument* GetDocument() const;

  private:
    AOleObject* m_owner = nullptr; // not owned: the object owns the item
    int m_extentInitialized = 0;
    double m_scale = 1.0;
    CSize m_cachedExtent;
};
