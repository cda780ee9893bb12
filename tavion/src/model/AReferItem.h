// The base of every item that drawing objects share by reference (colours, pen and fill
// definitions, layer definitions). Items live in reference tables and carry a use count: every
// holder raises it while it refers to the item and lowers it when it lets go. Holders never delete
// a shared item; only its table does (at count 0), or whoever made it privately for itself.
#pragma once

#include "tavion/model/ARevertible.h"
#include "vxutil/AColor.h"
#include "vxutil/AFRect.h"
#include "vxutil/AString.h"

#include <cstddef>
#include <cstdint>

class ADevice;
class AMapPtrToPtr;
class AReferTableSet;
struct ARect;

class AReferItem : public ARevertible
{
    VX_DECLARE_CLASSNAME(AReferItem)
  public:
    // How an item paints its sample; every kind here ignores the mode.
    enum EDrawMode { eDrawNormal = 0 };

    // Clipboard / drag format identifiers of the item kinds: the platform's clipboard formats
    // registered by name ("Color", "Pen", "Brush", "Gradient", "Pattern", "Layer") when the
    // library loads.
    static const unsigned kColorDragTag;
    static const unsigned kPenDragTag;
    static const unsigned kBrushDragTag;
    static const unsigned kGradientDragTag;
    static const unsigned kPatternDragTag;
    static const unsigned kLayerDragTag;
    // The tag of an item whose kind travels under no format of its own (the base's getDragTag).
    static constexpr unsigned kDefaultDragTag = 0;
    // The clipboard format registered for a name (RegisterClipboardFormat: the same name always
    // gives the same one).
    static unsigned registerDragFormat(const char* name);

    explicit AReferItem(const char* name = nullptr);
    AReferItem(const AReferItem&) = delete;
    AReferItem& operator=(const AReferItem&) = delete;

    void incrRefCount() { ++m_refCount; }
    int decrRefCount() { return --m_refCount; }
    int getRefCount() const { return m_refCount; }

    void setItemName(const char* name) { m_name = AString(name); }
    int isVisible() const { return m_visible; }
    void setVisible(int on) { m_visible = static_cast<uint8_t>(on); }
    int hasPropertyDialogBox() const { return m_hasPropertyDialog; }

    virtual const char* getItemName() const;
    virtual AReferItem* doPropertyDialogBox();
    virtual uint16_t getHashKey() const;
    // A hash of what equal compares: items that are equal have the same content hash. Tables use
    // it to go straight to the equal items of a bucket while they merge many items at once. 0 (the
    // base) for kinds told apart by equal alone.
    virtual size_t getContentHash() const;
    // 1 when both items report the same class name.
    virtual int equal(const AReferItem& other) const;
    // Paints a sample of the item into a pixel rectangle of a device.
    virtual void draw(ADevice* device, const ARect& rect, EDrawMode mode) = 0;
    // Re-points the items this item holds to their copies in another set of tables.
    virtual void mergeContent(AReferTableSet* set, AMapPtrToPtr& map);
    virtual AString getIDString() const;
    virtual unsigned getDragTag() const;

    // Copies the name; the use count becomes 0; the flags are not copied.
    int deepCopy(const ARoot& src) override;
    // Tag 0 the revertible block, tag 1 the visible flag (32-bit), tag 2 the name.
    int vextoSerialize(AArchive& ar) override;

  protected:
    // The pixel rectangle in the device's drawing coordinates, ordered.
    static AFRect pixelRectToDrawing(const ADevice* device, const ARect& rect);
    // Fills the pixel rectangle with one colour in a figure of its own.
    static void fillSample(ADevice* device, const ARect& rect, const AColor& color);
    void setHasPropertyDialog(int on) { m_hasPropertyDialog = static_cast<uint8_t>(on); }
    // The stored name itself (getItemName may fill it in lazily).
    AString& nameRef() const { return m_name; }

  private:
    mutable AString m_name;
    int32_t m_refCount = 0;
    uint8_t m_visible = 0;
    uint8_t m_hasPropertyDialog = 0;
};
