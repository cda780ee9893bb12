// The shared stroke definition kept in the document's pen table: colour item, width, style,
// cap, join and miter limit.
#pragma once

#include "tavion/model/AReferItem.h"
#include "vxutil/AColor.h"

#include <cstdint>
#include <memory>

class AColorItem;

using EPenStyle = int32_t;     // 0 solid
using EPenCapStyle = int32_t;  // 2 in the short constructors
using EPenJoinStyle = int32_t; // 1 keeps the miter limit; any other join forces 4.0

class APenItem : public AReferItem
{
    VX_DECLARE_PERSISTENT(APenItem)
  public:
    // An owned RGB colour item of that colour.
    APenItem(const AColor& color, double width, const char* name = nullptr);
    APenItem(const AColor& color, double width, EPenStyle style, EPenCapStyle cap, EPenJoinStyle join,
             float miter, const char* name = nullptr);
    // Refers to the given colour item (not owned; must not be null).
    APenItem(AColorItem* color, double width, const char* name = nullptr);
    APenItem(AColorItem* color, double width, EPenStyle style, EPenCapStyle cap, EPenJoinStyle join,
             float miter, const char* name = nullptr);
    ~APenItem() override;

    // Lowers the old colour's count (deleting it when owned), takes the new one (null allowed).
    void setColorItem(AColorItem* color);
    void setOwnerItem(int owner) { m_ownsColor = owner; }
    int isOwnerItem() const { return m_ownsColor; }

    AColorItem* ColorItem() const { return m_color; }
    double Width() const { return m_width; }
    EPenStyle Style() const { return m_style; }
    EPenCapStyle CapStyle() const { return m_cap; }
    EPenJoinStyle JoinStyle() const { return m_join; }
    float MiterLimit() const { return m_miter; }
    // The colour item's output colour (black without a colour item).
    AColor Color() const;
    AColor outputColor(const AString* profile) const;

    const char* getItemName() const override;
    uint16_t getHashKey() const override;
    // The colour's content hash and the style, cap and join (the widths compare with a tolerance).
    size_t getContentHash() const override;
    int equal(const AReferItem& other) const override;

    // Whether a copy of a pen item (which never changes once made) equals this item, as
    // copy->equal(*this). While a Frame is open on this thread the answer for each pair is kept
    // until the frame closes: a draw of many figures on a few pens then compares each pair once.
    // Nothing may change a pen item while a frame is open.
    bool equalsCopy(const std::shared_ptr<const APenItem>& copy) const;
    class Frame
    {
      public:
        Frame();
        ~Frame();
        Frame(const Frame&) = delete;
        Frame& operator=(const Frame&) = delete;
    };
    void draw(ADevice* device, const ARect& rect, EDrawMode mode) override;
    unsigned getDragTag() const override { return kPenDragTag; }
    void mergeContent(AReferTableSet* set, AMapPtrToPtr& map) override;

    int deepCopy(const ARoot& src) override;
    // Tag 0 the shared-item block, 1 colour item (object), 2 width, 3 style, 4 cap, 5 join (bytes),
    // 6 miter limit (float). Loading fails (0) without a colour item.
    int vextoSerialize(AArchive& ar) override;

  protected:
    APenItem(); // for loading
    void initPenItem(AColorItem* color, double width, EPenStyle style, EPenCapStyle cap, EPenJoinStyle join,
                     float miter, const char* name);

  private:
    AColorItem* m_color = nullptr;
    double m_width = 0.0;
    EPenStyle m_style = 0;
    EPenCapStyle m_cap = 2;
    EPenJoinStyle m_join = 1;
    float m_miter = 4.0f;
    int32_t m_ownsColor = 0;
};
