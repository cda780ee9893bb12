// The per-object stroke attribute: a counted reference to a shared pen item plus the object's own
// stroke matrix, so that a transformed figure can distort its stroke without touching the shared
// definition.
#pragma once

#include "tavion/model/APenItem.h"
#include "vxutil/AArchive.h"
#include "vxutil/AColor.h"
#include "vxutil/AFPoint.h"
#include "vxutil/AQuickMatrix.h"
#include "vxutil/ARoot.h"

#include <cstdint>

class AColorItem;

// The bits of ALogPen::mask: which fields of the record are given.
enum ELogPenMask : uint32_t {
    LPM_COLOR = 0x01,
    LPM_WIDTH = 0x02,
    LPM_STYLE = 0x04,
    LPM_CAP = 0x08,
    LPM_JOIN = 0x10,
    LPM_MITER = 0x20,
    LPM_MATRIX = 0x40,
    LPM_SCALE = 0x80, // scale with the object
    LPM_ALL = 0xFFFF, // every field
};

// A pen in one record, partly or wholly filled; the mask tells which fields are given.
struct ALogPen {
    uint32_t mask = 0;
    AColorItem* colorItem = nullptr;
    double width = 0.0;
    EPenStyle style = 0;
    EPenCapStyle cap = 2;
    EPenJoinStyle join = 1;
    float miterLimit = 4.0f;
    AQuickMatrix matrix;
    uint32_t scaleWithObject = 1;
};

class APen : public ARoot
{
    VX_DECLARE_PERSISTENT(APen)
  public:
    // Shares the item (count + 1).
    explicit APen(APenItem* item);
    // An owned pen item with an owned colour item of that colour.
    APen(const AColor& color, double width, const char* name = nullptr);
    APen(const AColor& color, double width, EPenStyle style, EPenCapStyle cap, EPenJoinStyle join,
         float miter, const char* name = nullptr);
    // A new pen item on the colour item, handed to the active document's pen table when there is
    // one (which may replace it by an equal item already there).
    APen(AColorItem* color, double width, const char* name = nullptr);
    APen(AColorItem* color, double width, EPenStyle style, EPenCapStyle cap, EPenJoinStyle join, float miter,
         const char* name = nullptr);
    APen(const APen&) = delete;
    APen& operator=(const APen&) = delete;
    ~APen() override;

    // Old item count - 1 (deleted when owned), new item count + 1. The item must not be null.
    void setPenItem(APenItem* item);
    APenItem* getPenItem() const { return m_item; }
    int isOwnerPen() const { return m_ownsItem; }
    void setOwnerPen(int owner) { m_ownsItem = owner; }

    AColorItem* ColorItem() const;
    EPenStyle Style() const;
    EPenCapStyle CapStyle() const;
    EPenJoinStyle JoinStyle() const;
    float MiterLimit() const;
    double Width() const;
    AColor Color() const;
    AColor outputColor(const AString* profile) const;

    void setMatrix(const AQuickMatrix& m) { m_matrix = m; }
    const AQuickMatrix& getMatrix() const { return m_matrix; }
    void enableScale(int on) { m_scaleWithObject = on; }
    int isScaleEnabled() const { return m_scaleWithObject; }

    // The stroke follows the object only while scale-with-object is set.
    void move(double dx, double dy);
    void scale(const AFPoint& centre, double sx, double sy);
    void rotate(const AFPoint& centre, double angle);
    // The same shear a figure applies to its matrix (see shearMatrix).
    void shear(const AFPoint& centre, double amount, double angle);
    void applyMatrix(const AQuickMatrix& m);

    // The change of a shear about a centre: rotate by `angle`, shear by the factor `amount`
    // (x' = x + amount·y), rotate back; the points on the line through the centre at -angle stay
    // in place. Figures and pens both use it, so a stroke follows its figure exactly. 0 when the
    // values are not finite.
    static int shearMatrix(const AFPoint& centre, double amount, double angle, AQuickMatrix& out);

    int equal(const APen& other) const;

    int deepCopy(const ARoot& src) override;
    // Tag 10 the root block, 11 pen item (object), 12 stroke matrix, 13 scale-with-object.
    // Loading fails (0) without a pen item.
    int vextoSerialize(AArchive& ar) override;
    // Storing: the bytes of this pen's block as vextoSerialize stores it through `ar`, put at
    // `block` (at most kMaxStoredBlock), and their count; 0 for a pen whose item was not stored
    // through the archive yet (only vextoSerialize stores it, in the pen's block; what was put
    // then counts for nothing).
    static constexpr size_t kMaxStoredBlock = 4 + 9 + 10 + 53 + 9;
    size_t putStoredBlock(uint8_t* block, const AArchive& ar) const
    {
        // The bytes are those of the block written field by field: its u32 length, then each
        // field as its tag, its u32 length and its content: field 10 the root part (an empty
        // block), 11 the item (null or a reference), 12 the matrix, 13 the scale flag.
        uint8_t* at = block + 4;
        *at++ = 10;
        at = AArchive::putU32At(AArchive::putU32At(at, 4), 0);
        *at++ = 11;
        // The item's record goes in its place, after the field's length.
        const size_t itemBytes = ar.putStoredReference(at + 4, m_item);
        if (itemBytes == 0)
            return 0;
        at = AArchive::putU32At(at, static_cast<uint32_t>(itemBytes)) + itemBytes;
        *at++ = 12;
        at = AArchive::putMatrixAt(AArchive::putU32At(at, 48), m_matrix);
        *at++ = 13;
        at = AArchive::putU32At(AArchive::putU32At(at, 4), static_cast<uint32_t>(m_scaleWithObject));
        AArchive::putU32At(block, static_cast<uint32_t>(at - block - 4));
        return static_cast<size_t>(at - block);
    }
    // Loading: reads the pen's block in place when its bytes are laid out as putStoredBlock puts
    // them (nearly every stored pen), as the tagged reads of vextoSerialize would, and gives what
    // vextoSerialize gives; -1, with nothing read, for any other bytes (the tagged reads then
    // take them, or report them).
    int takeStoredBlock(AArchive& ar);

  protected:
    APen(); // for loading: no item

  private:
    void handToActiveDocument();

    APenItem* m_item = nullptr;
    AQuickMatrix m_matrix;
    int32_t m_scaleWithObject = 1;
    int32_t m_ownsItem = 0;
};
