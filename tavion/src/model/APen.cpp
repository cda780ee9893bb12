/*
 * Holds a pen as a reference-counted item plus a private matrix, and decides who deletes that
 * item. Color, width and line style are read through the item, while moves, scales, rotations and
 * shears change only the matrix, and only when the pen scales with its object. An item is either
 * owned, and deleted with the pen, or shared, and merely released. Serialization tries a compact
 * block of fixed layout first and falls back to tagged fields, so both forms must keep the same
 * field order and sizes.
 */
#include "tavion/model/APen.h"

#include "tavion/model/AColorItem.h"
#include "tavion/model/AShellServices.h"
#include "vxutil/AArchive.h"

#include <cmath>

VX_IMPLEMENT_PERSISTENT(APen)

APen::APen() = default;

APen::APen(APenItem* item)
{
    setPenItem(item);
}

// Style 0, cap 2, join 1 and miter 4 are also what the getters answer for a pen without an item.
APen::APen(const AColor& color, double width, const char* name) : APen(color, width, 0, 2, 1, 4.0f, name) {}

APen::APen(const AColor& color, double width, EPenStyle style, EPenCapStyle cap, EPenJoinStyle join,
           float miter, const char* name)
{
    setPenItem(new APenItem(color, width, style, cap, join, miter, name));
    m_ownsItem = 1;
}

APen::APen(AColorItem* color, double width, const char* name) : APen(color, width, 0, 2, 1, 4.0f, name) {}

APen::APen(AColorItem* color, double width, EPenStyle style, EPenCapStyle cap, EPenJoinStyle join,
           float miter, const char* name)
{
    setPenItem(new APenItem(color, width, style, cap, join, miter, name));
    m_ownsItem = 1; // until a document's table takes the item over
    handToActiveDocument();
}

// Without an active document nothing happens, and the pen goes on owning its item.
void APen::handToActiveDocument()
{
    AShellServices& shell = AShellServices::get();
    if (ADocument* doc = shell.getActiveDocument())
        shell.addPen(doc, this, 0);
}

APen::~APen()
{
    if (m_item) {
        // The reference is given back before the delete, because the item may not be touched
        // afterwards.
        m_item->decrRefCount();
        if (m_ownsItem)
            delete m_item;
        m_item = nullptr;
    }
}

// A null item or the one already held changes nothing, so this cannot clear a pen. The ownership
// flag describes the old item during the call: callers set it for the new item only afterwards,
// since setting it earlier would delete an old item that may be shared.
void APen::setPenItem(APenItem* item)
{
    if (!item || item == m_item)
        return;
    if (m_item) {
        m_item->decrRefCount();
        if (m_ownsItem) {
            delete m_item;
            m_ownsItem = 0;
        }
    }
    m_item = item;
    m_item->incrRefCount();
}

AColorItem* APen::ColorItem() const
{
    return m_item ? m_item->ColorItem() : nullptr;
}
EPenStyle APen::Style() const
{
    return m_item ? m_item->Style() : 0;
}
EPenCapStyle APen::CapStyle() const
{
    return m_item ? m_item->CapStyle() : 2;
}
EPenJoinStyle APen::JoinStyle() const
{
    return m_item ? m_item->JoinStyle() : 1;
}
float APen::MiterLimit() const
{
    return m_item ? m_item->MiterLimit() : 4.0f;
}
double APen::Width() const
{
    return m_item ? m_item->Width() : 0.0;
}
AColor APen::Color() const
{
    return m_item ? m_item->Color() : AColor();
}
AColor APen::outputColor(const AString* profile) const
{
    return m_item ? m_item->outputColor(profile) : AColor();
}

void APen::move(double dx, double dy)
{
    if (m_scaleWithObject)
        m_matrix.translate(dx, dy);
}

void APen::scale(const AFPoint& centre, double sx, double sy)
{
    if (!m_scaleWithObject)
        return;
    // Works on a copy, so a refused scale leaves the pen's matrix without a half-applied
    // translation. With centre x 10 and sx 2, an x of 15 goes to 5, then 10, then 20.
    AQuickMatrix m = m_matrix;
    m.translate(-centre.x, -centre.y);
    if (!m.scale(sx, sy))
        return;
    m.translate(centre.x, centre.y);
    m_matrix = m;
}

void APen::rotate(const AFPoint& centre, double angle)
{
    if (!m_scaleWithObject)
        return;
    AQuickMatrix m = m_matrix;
    m.translate(-centre.x, -centre.y);
    if (!m.rotate(angle))
        return;
    m.translate(centre.x, centre.y);
    m_matrix = m;
}

// Shears along an axis turned by angle: centre to the origin, rotate, shear, rotate back, return.
// On failure out is untouched.
int APen::shearMatrix(const AFPoint& centre, double amount, double angle, AQuickMatrix& out)
{
    AQuickMatrix m(1, 0, 0, 1, -centre.x, -centre.y);
    if (!m.rotate(angle) || !m.shear(amount) || !m.rotate(-angle))
        return 0;
    m.translate(centre.x, centre.y);
    // A matrix that flattens the plane could not be inverted, so it is refused.
    if (std::fabs(m.determinant()) < 1e-80)
        return 0;
    out = m;
    return 1;
}

void APen::shear(const AFPoint& centre, double amount, double angle)
{
    if (!m_scaleWithObject)
        return;
    AQuickMatrix delta;
    if (shearMatrix(centre, amount, angle, delta))
        m_matrix *= delta;
}

void APen::applyMatrix(const AQuickMatrix& m)
{
    if (m_scaleWithObject)
        m_matrix *= m;
}

int APen::equal(const APen& other) const
{
    if (m_scaleWithObject != other.m_scaleWithObject)
        return 0;
    const AQuickMatrix& a = m_matrix;
    const AQuickMatrix& b = other.m_matrix;
    const double diffs[] = {a.a - b.a, a.b - b.b, a.c - b.c, a.d - b.d, a.tx - b.tx, a.ty - b.ty};
    // The negated test also makes a NaN difference count as unequal.
    for (double d : diffs)
        if (!(std::fabs(d) < 1e-5))
            return 0;
    if (!m_item || !other.m_item)
        return m_item == other.m_item ? 1 : 0;
    return m_item->equal(*other.m_item);
}

int APen::deepCopy(const ARoot& src)
{
    if (!ARoot::deepCopy(src))
        return 0;
    const auto* o = dynamic_cast<const APen*>(&src);
    if (!o)
        return 0;
    m_matrix = o->m_matrix;
    m_scaleWithObject = o->m_scaleWithObject;
    if (!o->m_item)
        return 1;
    // An owned item is duplicated, since two pens owning one item would both delete it; a shared
    // one just gains a reference.
    if (o->m_ownsItem) {
        auto* copy = dynamic_cast<APenItem*>(o->m_item->duplicate());
        if (!copy)
            return 0;
        setPenItem(copy);
        m_ownsItem = 1;
    } else {
        setPenItem(o->m_item);
        m_ownsItem = 0;
    }
    return 1;
}

// Returns -1 with nothing consumed when the bytes do not have the exact compact layout, otherwise
// 1, or 0 when the pen ends up without an item.
int APen::takeStoredBlock(AArchive& ar)
{
    // Field 10 (the root part, an empty block), the head of field 11 (the item's record, 1 or 5
    // bytes), the record, then fields 12 (the matrix, 48 bytes) and 13 (the scale flag, 4 bytes).
    static constexpr uint8_t kRootField[9] = {10, 4, 0, 0, 0, 0, 0, 0, 0};
    static constexpr uint8_t kMatrixHead[5] = {12, 48, 0, 0, 0};
    static constexpr uint8_t kScaleHead[5] = {13, 4, 0, 0, 0};
    size_t available = 0;
    const uint8_t* at = ar.valueBytes(available);
    // 4 length bytes, 9 for the root field and 5 for the head of field 11 make 18; the part after
    // the record takes 5 + 48 + 5 + 4 = 62.
    constexpr size_t kBeforeRecord = 4 + sizeof kRootField + 5;
    constexpr size_t kAfterRecord = sizeof kMatrixHead + 48 + sizeof kScaleHead + 4;
    if (!at || available < kBeforeRecord + 1 + kAfterRecord)
        return -1;
    const uint32_t blockLength =
        uint32_t(at[0]) | (uint32_t(at[1]) << 8) | (uint32_t(at[2]) << 16) | (uint32_t(at[3]) << 24);
    // The stored length excludes its own 4 bytes, so a length of 77 gives 77 - 14 - 62 = 1 record
    // byte. A shorter block wraps this unsigned value, which is why the next test checks the
    // length itself before anything uses the record size.
    const size_t record = blockLength - (kBeforeRecord - 4) - kAfterRecord;
    if (blockLength < kBeforeRecord - 4 + kAfterRecord || blockLength > available - 4 || record > 5)
        return -1;
    const uint8_t* recordAt = at + kBeforeRecord;
    const uint8_t* after = recordAt + record;
    if (std::memcmp(at + 4, kRootField, sizeof kRootField) != 0 || at[13] != 11 || at[14] != record ||
        at[15] != 0 || at[16] != 0 || at[17] != 0 || !AArchive::isStoredReference(recordAt, record) ||
        std::memcmp(after, kMatrixHead, sizeof kMatrixHead) != 0 ||
        std::memcmp(after + sizeof kMatrixHead + 48, kScaleHead, sizeof kScaleHead) != 0)
        return -1;
    // From here on the archive advances, so the tagged reader can no longer take over.
    ar.takeValue(kBeforeRecord);
    int ok = 1;
    if (APenItem* item = ar.readObjectAs<APenItem>()) {
        setPenItem(item);
        m_ownsItem = 0;
    }
    ar.takeValue(sizeof kMatrixHead);
    ar >> m_matrix;
    ar.takeValue(sizeof kScaleHead);
    ar >> m_scaleWithObject;
    if (!m_item)
        ok = 0;
    return ok;
}

int APen::vextoSerialize(AArchive& ar)
{
    // Storing a pen whose item is none or was stored before (nearly always: pens share few
    // items): its block is composed whole and goes out as one value.
    if (ar.IsStoring()) {
        uint8_t local[kMaxStoredBlock];
        uint8_t* room = ar.valueRoom(kMaxStoredBlock);
        // A size of 0 means no compact block was composed, and the tagged form below is written
        // instead.
        if (const size_t size = putStoredBlock(room ? room : local, ar)) {
            room ? ar.addValue(size) : ar.Write(local, size);
            return 1;
        }
    }
    if (ar.IsLoading()) {
        const int taken = takeStoredBlock(ar);
        // A failed load (0) is final too; only -1 leaves the archive where the tagged reader can
        // start.
        if (taken >= 0)
            return taken;
    }
    ar.TagStart();
    int ok = ARoot::vextoSerialize(ar.Tag(10));
    if (ar.IsStoring()) {
        ar.Tag(11).vextoWriteObject(m_item);
        ar.Tag(12) << m_matrix;
        ar.Tag(13) << m_scaleWithObject;
    } else {
        if (ar.GetTag(11)) {
            if (APenItem* item = ar.Tag(11).readObjectAs<APenItem>()) {
                setPenItem(item);
                m_ownsItem = 0;
            }
        }
        ar.Tag(12) >> m_matrix;
        ar.Tag(13) >> m_scaleWithObject;
        // Checked after the remaining fields are read, so the archive still ends up past this
        // block when the item is missing.
        if (!m_item)
            ok = 0;
    }
    ar.TagEnd();
    return ok;
}
