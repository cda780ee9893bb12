// Shared fill definitions kept in the document's fill table. ABrushItem is the base of every fill
// kind (gradient and pattern kinds come from plug-ins); ASolidBrushItem is the solid colour fill,
// which also labels itself for the fill bar (CFBItem).
#pragma once

#include "tavion/model/AReferItem.h"
#include "tavion/model/CFBItem.h"
#include "vxutil/AColor.h"

#include <cstdint>

class ABrush;
class AColorItem;
class AFRect;
class AObject;
class CDC;
struct ARect;

class ABrushItem : public AReferItem
{
    VX_DECLARE_CLASSNAME(ABrushItem)
  public:
    ABrushItem() = default;
    explicit ABrushItem(const AString& name) : AReferItem(name.c_str()) {}

    // Fill the device's figure (or a rectangle) with this fill; the base draws nothing (0).
    virtual int fill(ADevice* device, const AFRect& rect);
    virtual int fill(ADevice* device);
    // A new per-object fill sharing this item (caller owns it).
    virtual ABrush* NewBrush(const AFRect& rect) = 0;
    virtual ABrush* NewBrush(AObject* object) = 0;

    unsigned getDragTag() const override { return kBrushDragTag; }
    // Tag 0 the shared-item block.
    int vextoSerialize(AArchive& ar) override;
};

class ASolidBrushItem : public ABrushItem, public CFBItem
{
    VX_DECLARE_PERSISTENT(ASolidBrushItem)
  public:
    // Owns a new RGB colour item of the colour.
    ASolidBrushItem(const AString& name, const AColor& color);
    // Refers to the colour item (must not be null); ownsColor says whether it was made for it.
    ASolidBrushItem(const AString& name, AColorItem* color, int ownsColor);
    ~ASolidBrushItem() override;

    unsigned getDisplayNameID() const override { return 10606; }

    void setColorItem(AColorItem* color);
    void setOwnerItem(int owner) { m_ownsColor = owner; }
    int isOwnerItem() const { return m_ownsColor; }
    AColorItem* ColorItem() const { return m_color; }
    // The colour item's output colour (black without a colour item).
    AColor Color() const;
    AColor outputColor(const AString* profile) const;

    int fill(ADevice* device, const AFRect& rect) override;
    int fill(ADevice* device) override;
    ABrush* NewBrush(const AFRect& rect) override;
    ABrush* NewBrush(AObject* object) override;

    uint16_t getHashKey() const override;
    // The colour's content hash.
    size_t getContentHash() const override;
    int equal(const AReferItem& other) const override;
    void draw(ADevice* device, const ARect& rect, EDrawMode mode) override;
    void mergeContent(AReferTableSet* set, AMapPtrToPtr& map) override;

    // The fill bar's sample: the rectangle filled with the output colour and framed one pixel
    // wide in the inverted colour (255 minus each channel).
    void draw(CDC* dc, const ARect& rect) override;
    // "(%d, %d, %d)" with the output colour's red, green and blue.
    int getItemString(AString& out) const override;
    // The same text.
    int getToolTipText(AString& out) const override;

    int deepCopy(const ARoot& src) override;
    // Tag 0 the fill-item block, tag 1 the colour item (object). Loading fails (0) without one.
    int vextoSerialize(AArchive& ar) override;

  protected:
    ASolidBrushItem(); // for loading

  private:
    AColorItem* m_color = nullptr;
    int32_t m_ownsColor = 0;
};
