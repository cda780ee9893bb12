/*
 * Ties the print settings to an object's lifetime: construction reads the stored preference item
 * over the in-class defaults, destruction writes the current values back. Both directions run
 * through vextoSerialize, which the preference manager calls with an archive. A second tag range
 * carries the settings inside a document. Assignment, comparison and the serialising methods list
 * the fields by hand, so a new field has to be added to each of them that should handle it.
 */
#include "tavion/app/APrintOptions.h"

#include "tavion/app/APreferenceManager.h"
#include "vxutil/AArchive.h"

VX_IMPLEMENT_PERSISTENT(APrintOptions)

APrintOptions::APrintOptions()
{
    // The field initialisers have already run, so without a stored item the defaults stand. A
    // virtual call made during this constructor reaches this class's vextoSerialize, even while a
    // derived object is being built.
    if (APreferenceManager::s_pSelf)
        APreferenceManager::readPrefs(this);
}

APrintOptions::APrintOptions(const APrintOptions& other) : ARoot(other)
{
    *this = other;
}

// m_noPrefs is not copied, so the target keeps its own write-back behaviour. setDefaults relies on
// this: it assigns from a temporary that never saves, and the target still saves when it is
// destroyed.
APrintOptions& APrintOptions::operator=(const APrintOptions& other)
{
    m_includePageFrame = other.m_includePageFrame;
    m_tiling = other.m_tiling;
    m_scaleMode = other.m_scaleMode;
    m_tileOverlap = other.m_tileOverlap;
    m_scale = other.m_scale;
    m_wireframe = other.m_wireframe;
    m_jobInformation = other.m_jobInformation;
    m_centerOnSheet = other.m_centerOnSheet;
    m_fullPrintableArea = other.m_fullPrintableArea;
    m_horizontalOffset = other.m_horizontalOffset;
    m_verticalOffset = other.m_verticalOffset;
    m_selectionOnly = other.m_selectionOnly;
    m_reserved13 = other.m_reserved13;
    return *this;
}

APrintOptions::~APrintOptions()
{
    // Each instance writes the same item, so with several alive the one destroyed last decides
    // what stays stored.
    if (!m_noPrefs && APreferenceManager::s_pSelf) {
        try {
            APreferenceManager::writePrefs(this);
        } catch (...) {
            // A destructor must not throw; an unwritable preference keeps the older value.
        }
    }
}

void APrintOptions::setDefaults()
{
    *this = APrintOptions(DefaultsTag{});
}

bool APrintOptions::operator==(const APrintOptions& o) const
{
    // The doubles are compared exactly, without a tolerance. m_noPrefs takes no part, as it is not
    // a setting.
    return m_includePageFrame == o.m_includePageFrame && m_tiling == o.m_tiling &&
           m_scaleMode == o.m_scaleMode && m_tileOverlap == o.m_tileOverlap && m_scale == o.m_scale &&
           m_wireframe == o.m_wireframe && m_jobInformation == o.m_jobInformation &&
           m_centerOnSheet == o.m_centerOnSheet && m_fullPrintableArea == o.m_fullPrintableArea &&
           m_horizontalOffset == o.m_horizontalOffset && m_verticalOffset == o.m_verticalOffset &&
           m_selectionOnly == o.m_selectionOnly && m_reserved13 == o.m_reserved13;
}

int APrintOptions::vextoSerialize(AArchive& ar)
{
    ar.TagStart();
    // The root part's result is what the method returns; reading the fields does not change it.
    int ok = ARoot::vextoSerialize(ar.Tag(0));
    if (ar.IsStoring()) {
        ar.Tag(1) << m_jobInformation;
        ar.Tag(2) << m_selectionOnly;
        ar.Tag(3) << m_wireframe;
        ar.Tag(4) << m_fullPrintableArea;
        ar.Tag(5) << m_includePageFrame;
        ar.Tag(6) << m_tiling;
        ar.Tag(7) << m_centerOnSheet;
        ar.Tag(8) << m_horizontalOffset;
        ar.Tag(9) << m_verticalOffset;
        ar.Tag(10) << m_tileOverlap;
        ar.Tag(11) << m_scale;
        ar.Tag(12) << m_scaleMode;
        ar.Tag(13) << m_reserved13;
    } else {
        // Asking for the tag first lets a blob without it load: the field then keeps the value it
        // had before the call.
        auto u32 = [&ar](uint8_t tag, uint32_t& field) {
            if (ar.GetTag(tag))
                ar.Tag(tag) >> field;
        };
        auto f64 = [&ar](uint8_t tag, double& field) {
            if (ar.GetTag(tag))
                ar.Tag(tag) >> field;
        };
        u32(1, m_jobInformation);
        u32(2, m_selectionOnly);
        u32(3, m_wireframe);
        u32(4, m_fullPrintableArea);
        u32(5, m_includePageFrame);
        u32(6, m_tiling);
        u32(7, m_centerOnSheet);
        f64(8, m_horizontalOffset);
        f64(9, m_verticalOffset);
        f64(10, m_tileOverlap);
        f64(11, m_scale);
        u32(12, m_scaleMode);
        u32(13, m_reserved13);
    }
    ar.TagEnd();
    return ok;
}

// Writes no TagStart or TagEnd, so the caller must have its block open. The numbers do not follow
// the preference tags: m_tiling is 6 there and 241 here. m_fullPrintableArea comes last, after the
// two offsets.
void APrintOptions::storeToDocument(AArchive& ar) const
{
    ar.Tag(240) << m_includePageFrame;
    ar.Tag(241) << m_tiling;
    ar.Tag(242) << m_scaleMode;
    ar.Tag(243) << m_tileOverlap;
    ar.Tag(244) << m_scale;
    ar.Tag(245) << m_wireframe;
    ar.Tag(246) << m_jobInformation;
    ar.Tag(247) << m_centerOnSheet;
    ar.Tag(248) << m_horizontalOffset;
    ar.Tag(249) << m_verticalOffset;
    ar.Tag(250) << m_fullPrintableArea;
}

void APrintOptions::loadFromDocument(AArchive& ar)
{
    auto u32 = [&ar](uint8_t tag, uint32_t& field) {
        if (ar.GetTag(tag))
            ar.Tag(tag) >> field;
    };
    auto f64 = [&ar](uint8_t tag, double& field) {
        if (ar.GetTag(tag))
            ar.Tag(tag) >> field;
    };
    u32(240, m_includePageFrame);
    u32(241, m_tiling);
    u32(242, m_scaleMode);
    f64(243, m_tileOverlap);
    f64(244, m_scale);
    u32(245, m_wireframe);
    u32(246, m_jobInformation);
    u32(247, m_centerOnSheet);
    f64(248, m_horizontalOffset);
    f64(249, m_verticalOffset);
    u32(250, m_fullPrintableArea);
}
