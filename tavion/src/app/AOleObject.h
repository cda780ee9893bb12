// An embedded OLE object in a drawing: a sub-drawing over the unit square mapped by its matrix,
// whose content an APCCntrItem of the document holds and draws. The object owns its item; the item
// number ties the two across saving and loading.
#pragma once

#include "tavion/model/AFigure.h"

#include <cstdint>

class ADocument;
class AOSDocument;
class APCCntrItem;

class AOleObject : public ASubDrawing
{
    VX_DECLARE_PERSISTENT(AOleObject)
  public:
    AOleObject() = default;
    // Links both ways with the item, places the object as a 1 × 1 square with its first corner at
    // the centre of the active view's visible area and names it with the item's short user type.
    explicit AOleObject(APCCntrItem* item);
    // Deletes the item (which leaves its document).
    ~AOleObject() override;

    APCCntrItem* getItem() const { return m_item; }
    void setItem(APCCntrItem* item);
    // The OLE item number of the document's embedded item this object shows (0: none).
    uint32_t getItemNumber() const { return m_itemNumber; }
    void setItemNumber(uint32_t number) { m_itemNumber = number; }

    unsigned getDisplayNameID() const override { return 2060; }
    unsigned getDisplayIconID() const override { return 1019; }
    // A copy of the object on a clone of the item in the OLE document holding target (caller owns
    // it); null when the item cannot be cloned.
    virtual AOleObject* duplicateSpecial(ADocument* target) const;
    // The figure; the item cloned in the source item's document. 0 when the clone fails.
    int deepCopy(const ARoot& source) override;
    // Tag 0 the sub-drawing, tag 1 the bounding box (four doubles), tag 2 the item number. Loading
    // binds the document's item of that number (cloned while pasting into the document the paste
    // lands in, else the active view's); an item another object holds already is not taken twice.
    int vextoSerialize(AArchive& ar) override;

    // While one lives, the objects loaded by a paste clone their items into `target`: a paste may
    // land in a view that is not the active one. Scopes nest; they belong to the user interface's
    // thread.
    class PasteTarget
    {
      public:
        explicit PasteTarget(AOSDocument* target);
        ~PasteTarget();
        PasteTarget(const PasteTarget&) = delete;
        PasteTarget& operator=(const PasteTarget&) = delete;

      private:
        AOSDocument* m_previous;
    };

    int hitTest(const AFPoint& point, unsigned flags, double tolerance) override;
    int hitTest(const AFRect& rect, unsigned flags, double tolerance) override;
    // The item's picture in the box's pixel rectangle; a rotating context draws the raster
    // result instead.
    int draw(ADevice* device, ADrawInfo* info) override;
    void getShapeImage(uint16_t& image, uint16_t& mask) override;
    // The object rasterised at 72 dots per inch.
    AResult* getNewResult() override;
    int move(double dx, double dy) override;
    int scale(const AFPoint& centre, double sx, double sy) override;
    // The extent of the mapped unit square; both boxes.
    void updateBoundingBox() override;

    // Whether an import filter reads the item's data, and the object it makes of it (at the
    // centre of the box, in this object's document; null when none does).
    int canConvert();
    AObject* convert();

  private:
    APCCntrItem* m_item = nullptr; // owned
    uint32_t m_itemNumber = 0;
};
