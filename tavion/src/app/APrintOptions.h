// The thirteen print settings. They are a preference item (the constructor reads the stored
// blob, the destructor writes it back) and, except the last two, part of the document block of the
// native file. The view's print code gives the fields their meaning.
#pragma once

#include "vxutil/ARoot.h"

#include <cstdint>

class AArchive;

class APrintOptions : public ARoot
{
    VX_DECLARE_PERSISTENT(APrintOptions)
  public:
    // The defaults, then whatever the preferences hold (nothing when no preference manager runs).
    APrintOptions();
    // A copy reads and writes no preferences of its own construction; its destructor still
    // stores it, as every instance does.
    APrintOptions(const APrintOptions& other);
    APrintOptions& operator=(const APrintOptions& other);
    // Writes the options back to the preferences.
    ~APrintOptions() override;

    // The preference blob: tag 0 the root part, then the fields under their preference tags in
    // tag order 1 to 13.
    int vextoSerialize(AArchive& ar) override;

    // The document block's part: fields 1 to 11 under tags 240 to 250 (selection only and the
    // last field are not stored). Loading takes only the tags present.
    void storeToDocument(AArchive& ar) const;
    void loadFromDocument(AArchive& ar);

    // Resets all thirteen fields to their defaults.
    void setDefaults();

    bool operator==(const APrintOptions& other) const;

    uint32_t m_includePageFrame = 1;
    uint32_t m_tiling = 1;
    uint32_t m_scaleMode = 0;
    double m_tileOverlap = 0.0;
    double m_scale = 1.0;
    uint32_t m_wireframe = 0;
    uint32_t m_jobInformation = 0;
    uint32_t m_centerOnSheet = 1;
    uint32_t m_fullPrintableArea = 0;
    double m_horizontalOffset = 0.0;
    double m_verticalOffset = 0.0;
    uint32_t m_selectionOnly = 0;
    uint32_t m_reserved13 = 0;

  private:
    // Defaults only: no preferences read, and none written when it goes.
    struct DefaultsTag {
    };
    explicit APrintOptions(DefaultsTag) : m_noPrefs(true) {}
    bool m_noPrefs = false;
};
