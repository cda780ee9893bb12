// The shared description of one layer of a document across all pages: name, colour and two
// 32-bit words, the layer properties and the guard bits that say which properties may change.
// Layers count the item while they use it; the document's "ALayerItem" table holds it.
#pragma once

#include "tavion/model/ALayerItemAttrib.h"
#include "tavion/model/AReferItem.h"

class AColorItem;

class ALayerItem : public AReferItem
{
    VX_DECLARE_PERSISTENT(ALayerItem)
  public:
    enum ELayerProperty : uint32_t {
        LP_VISIBLE = 0x01,
        LP_EDITABLE = 0x02,
        LP_DEST1 = 0x04,
        LP_DEST2 = 0x08,
        LP_MASTER = 0x10,
    };

    // The words start from the name: "Grid" 0x10/0x05, "Guide" 0x13/0xFFFFFFEF, "Substrate"
    // 0x11/0xFFFFFFED, any other 0x0F/0xFFFFFFFF. The colour may be null.
    ALayerItem(const AString& name, AColorItem* color);
    ALayerItem();

    AColorItem* getLayerColor() const;
    void setLayerColor(AColorItem* color);
    int getLayerProperty(uint32_t p) const { return (m_attrib.properties & p) ? 1 : 0; }
    int getLayerProperties(unsigned long mask) const { return (m_attrib.properties & mask) == mask ? 1 : 0; }
    uint32_t getPropertyWord() const { return m_attrib.properties; }
    uint32_t getGuardWord() const { return m_attrib.guard; }
    int canChangeProperty(uint32_t p) const { return (m_attrib.guard & p) ? 1 : 0; }
    // Sets or clears only the bits the guard allows.
    void setLayerProperties(unsigned bits, int on);
    void setGuardBits(unsigned bits, int on);

    int getAttributes(AAttrib* out) const override;
    int setAttributes(const AAttrib* in) override;
    AAttrib* createAttrib() const override { return new ALayerItemAttrib(); }
    // Same class, equal words and equal colours (both without colour counts as equal); the names
    // take no part.
    int equal(const AReferItem& other) const override;
    void draw(ADevice*, const ARect&, EDrawMode) override {}
    void mergeContent(AReferTableSet* set, AMapPtrToPtr& map) override;
    unsigned getDragTag() const override { return kLayerDragTag; }

    int deepCopy(const ARoot& src) override;
    // Tag 0 the shared-item block, tag 1 the colour (object, null allowed), tag 2 the properties
    // word then the guard word (u32 each).
    int vextoSerialize(AArchive& ar) override;

  private:
    void initWords();

    ALayerItemAttrib m_attrib;
};
