/*
 * Builds, compares, copies and stores stroke definitions that rest on a counted colour item. The
 * public constructors meet in initPenItem, and later colour changes go through setColorItem, which
 * also settles the old colour's count and ownership. The content hash leaves out whatever equal
 * compares with a tolerance, so a table can find equal pens by hash. Comparisons with an
 * unchanging copy may be answered from a per-thread store that lives while a Frame is open.
 */
#include "tavion/model/APenItem.h"

#include "tavion/model/AColorItem.h"
#include "tavion/model/AReferTableSet.h"
#include "vxutil/AArchive.h"

#include <array>
#include <cmath>
#include <functional>

VX_IMPLEMENT_PERSISTENT(APenItem)

APenItem::APenItem() = default;

APenItem::APenItem(const AColor& color, double width, const char* name)
    : APenItem(color, width, 0, 2, 1, 4.0f, name)
{
}

APenItem::APenItem(const AColor& color, double width, EPenStyle style, EPenCapStyle cap, EPenJoinStyle join,
                   float miter, const char* name)
{
    initPenItem(new ARGBColorItem(color), width, style, cap, join, miter, name);
    // Set after initPenItem, which only counts the colour; the flag is what lets a later
    // setColorItem delete it.
    m_ownsColor = 1;
}

APenItem::APenItem(AColorItem* color, double width, const char* name)
    : APenItem(color, width, 0, 2, 1, 4.0f, name)
{
}

APenItem::APenItem(AColorItem* color, double width, EPenStyle style, EPenCapStyle cap, EPenJoinStyle join,
                   float miter, const char* name)
{
    initPenItem(color, width, style, cap, join, miter, name);
}

void APenItem::initPenItem(AColorItem* color, double width, EPenStyle style, EPenCapStyle cap,
                           EPenJoinStyle join, float miter, const char* name)
{
    m_width = width;
    m_style = style;
    m_cap = cap;
    m_join = join;
    // With join 1 a limit of 10 is kept; with join 0 it becomes 4.0, so pens with other joins
    // never differ by the limit they were given.
    m_miter = join == 1 ? miter : 4.0f;
    setItemName(name);
    m_color = color;
    if (m_color)
        m_color->incrRefCount();
}

APenItem::~APenItem()
{
    setColorItem(nullptr);
}

void APenItem::setColorItem(AColorItem* color)
{
    // The flag passed here describes the old colour, so callers set it for the new one only after
    // this call.
    vxHoldColorItem(m_color, m_ownsColor, color);
}

AColor APenItem::Color() const
{
    return m_color ? m_color->getOutputColor(nullptr) : AColor();
}

AColor APenItem::outputColor(const AString* profile) const
{
    return m_color ? m_color->getOutputColor(profile) : AColor();
}

const char* APenItem::getItemName() const
{
    // An unnamed pen takes its colour's name at the first request and keeps it, even if the colour
    // is replaced later.
    if (nameRef().IsEmpty() && m_color)
        nameRef() = AString(m_color->getItemName());
    return nameRef().c_str();
}

uint16_t APenItem::getHashKey() const
{
    // The key follows the colour, so a registered pen must leave its bucket before its colour
    // changes and be registered again afterwards.
    return m_color ? m_color->getHashKey() : 0;
}

size_t APenItem::getContentHash() const
{
    const size_t color = m_color ? m_color->getContentHash() : 0;
    // Style 0, cap 2 and join 1 pack to 0x100020000. Width and miter limit stay out: widths 1.0
    // and 1.000001 compare equal and must hash alike.
    const uint64_t shape =
        uint64_t(uint32_t(m_style)) | uint64_t(uint32_t(m_cap)) << 16 | uint64_t(uint32_t(m_join)) << 32;
    return color * 31 + std::hash<uint64_t>()(shape);
}

namespace
{
// The answers kept while frames are open on this thread. A slot keeps its copy alive, so that no
// other copy can take the same address before the frames close.
struct KeptAnswers {
    struct Slot {
        const APenItem* item = nullptr;
        std::shared_ptr<const APenItem> copy;
        bool same = false;
    };
    int open = 0;
    std::array<Slot, 64> slots;
};
thread_local KeptAnswers t_kept;
} // namespace

APenItem::Frame::Frame()
{
    ++t_kept.open;
}

APenItem::Frame::~Frame()
{
    // Frames nest, and only the outermost clears the slots. That releases the kept copies and
    // drops answers that would go stale once pens may change again.
    if (--t_kept.open == 0)
        for (KeptAnswers::Slot& slot : t_kept.slots)
            slot = KeptAnswers::Slot{};
}

bool APenItem::equalsCopy(const std::shared_ptr<const APenItem>& copy) const
{
    if (!copy)
        return false;
    KeptAnswers& kept = t_kept;
    // Without a frame nothing promises that the pens stay unchanged, so no answer is kept.
    if (kept.open <= 0)
        return copy->equal(*this) != 0;
    const auto bits = [](const void* p) { return reinterpret_cast<uintptr_t>(p); };
    const uintptr_t mixed = (bits(this) >> 4) * 0x9E3779B97F4A7C15u ^ (bits(copy.get()) >> 4);
    // The shift folds high bits into the low six that choose among 64 slots. Pairs that meet in
    // one slot replace each other, which costs only a new comparison, since the whole pair is
    // checked below.
    KeptAnswers::Slot& slot = kept.slots[(mixed ^ (mixed >> 17)) % kept.slots.size()];
    if (slot.item == this && slot.copy == copy)
        return slot.same;
    const bool same = copy->equal(*this) != 0;
    slot.item = this;
    slot.copy = copy;
    slot.same = same;
    return same;
}

int APenItem::equal(const AReferItem& other) const
{
    if (!AReferItem::equal(other))
        return 0;
    const auto* o = dynamic_cast<const APenItem*>(&other);
    if (!o)
        return 0;
    const bool colorsEqual =
        (m_color && o->m_color) ? m_color->equal(*o->m_color) != 0 : m_color == o->m_color;
    // The tolerance is absolute: 1.0 equals 1.000005 but not 1.00002.
    return colorsEqual && m_style == o->m_style && m_cap == o->m_cap && m_join == o->m_join &&
                   std::fabs(m_width - o->m_width) < 1e-5 && std::fabs(m_miter - o->m_miter) < 1e-5
               ? 1
               : 0;
}

void APenItem::draw(ADevice* device, const ARect& rect, EDrawMode)
{
    fillSample(device, rect, Color());
}

// The colour becomes the set's equal colour (the pen no longer owns one of its own).
void APenItem::mergeContent(AReferTableSet* set, AMapPtrToPtr& map)
{
    if (!set || !m_color)
        return;
    if (auto* color = dynamic_cast<AColorItem*>(set->mergeRefItem(map, m_color))) {
        // The flag is cleared only after the switch, so a colour the pen owned is still deleted.
        setColorItem(color);
        m_ownsColor = 0;
    }
}

int APenItem::deepCopy(const ARoot& src)
{
    if (!AReferItem::deepCopy(src))
        return 0;
    const auto* o = dynamic_cast<const APenItem*>(&src);
    if (!o)
        return 0;
    m_width = o->m_width;
    m_style = o->m_style;
    m_cap = o->m_cap;
    m_join = o->m_join;
    m_miter = o->m_miter;
    // An owned colour is duplicated, because two pens owning one item would both delete it; a
    // shared colour only gains a holder.
    if (o->m_ownsColor && o->m_color) {
        auto* copy = dynamic_cast<AColorItem*>(o->m_color->duplicate());
        setColorItem(copy);
        m_ownsColor = copy ? 1 : 0;
    } else {
        setColorItem(o->m_color);
        m_ownsColor = 0;
    }
    return 1;
}

int APenItem::vextoSerialize(AArchive& ar)
{
    ar.TagStart();
    int ok = AReferItem::vextoSerialize(ar.Tag(0));
    if (ar.IsStoring()) {
        ar.Tag(1).vextoWriteObject(m_color);
        ar.Tag(2) << m_width;
        ar.Tag(3) << static_cast<uint8_t>(m_style);
        ar.Tag(4) << static_cast<uint8_t>(m_cap);
        ar.Tag(5) << static_cast<uint8_t>(m_join);
        ar.Tag(6) << m_miter;
    } else {
        // A field missing from the archive leaves the member as it was.
        if (ar.GetTag(1)) {
            AColorItem* color = ar.Tag(1).readObjectAs<AColorItem>();
            setColorItem(color);
            m_ownsColor = 0;
        }
        uint8_t byte = 0;
        ar.Tag(2) >> m_width;
        if (ar.GetTag(3)) {
            ar.Tag(3) >> byte;
            m_style = byte;
        }
        if (ar.GetTag(4)) {
            ar.Tag(4) >> byte;
            m_cap = byte;
        }
        if (ar.GetTag(5)) {
            ar.Tag(5) >> byte;
            m_join = byte;
        }
        ar.Tag(6) >> m_miter;
        if (!m_color)
            ok = 0;
    }
    ar.TagEnd();
    return ok;
}
