// The application's font manager. It loads the fonts of every registered font class, keeps them
// sorted (double-byte character sets first, then families by byte value; within a family
// Regular, Bold, Bold Italic, Italic, then other styles by name), finds them by name, position,
// number and PostScript names, enumerates families and styles, substitutes missing fonts (asking
// once per missing font) and keeps the user's kern pairs per font, which its preference blob
// ("AFontMgr": tag 1 the cap-height character, tag 2 anti-aliased text) stores in the kerning
// file while fonts are loaded.
#pragma once

#include "vxutil/AFilePath.h"
#include "vxutil/ARoot.h"
#include "vxutil/AString.h"

#include <cstdint>
#include <memory>
#include <vector>

class AConfig;
class AFont;
class AFontKerning;
class CWnd;

// A missing font and the font chosen for it; index of its group and inside the group.
class AFontSubstitute : public ARoot
{
    VX_DECLARE_CLASSNAME(AFontSubstitute)
  public:
    AFontSubstitute() = default;
    AFontSubstitute(const AString& missingFamily, const AString& missingStyle, const AString& family,
                    const AString& style)
        : m_missingFamily(missingFamily), m_missingStyle(missingStyle), m_family(family), m_style(style)
    {
    }
    AString m_missingFamily;
    AString m_missingStyle;
    AString m_family;
    AString m_style;
    uint16_t m_group = 0;
    uint16_t m_index = 0;
};

class AFontMgr : public ARoot
{
    VX_DECLARE_CLASSNAME(AFontMgr)
  public:
    using FamilyCallback = void (*)(AString name, void* user);

    // Defaults, then the stored preferences (fonts are not loaded: the kerning file waits).
    AFontMgr();
    AFontMgr(const AFontMgr&) = delete;
    AFontMgr& operator=(const AFontMgr&) = delete;
    // Stores the preferences (and so the kerning file), then unloads fonts and substitutes.
    ~AFontMgr() override;

    // Once: every font class of the configuration appends its fonts; then the preferences are read
    // again, which now reads the kerning file.
    int LoadFonts(const AConfig& config);
    int FontsReady() const { return m_fontsLoaded; }
    // 1 when inserted (the manager owns the font), 0 for a duplicate (the caller keeps it).
    int AppendFont(AFont* font);
    void UnloadFonts();
    void UnloadSubstituteFonts();

    uint16_t NumberOfFontFamilies() const { return static_cast<uint16_t>(m_families.size()); }
    uint16_t NumberOfFontStyles(uint16_t family) const;
    AFont* GetFont(uint16_t family, uint16_t style) const;
    AFont* GetFont(const AString& family, const AString& style, int exact) const;
    AFont* GetFont(uint16_t fontNumber) const;
    AFont* GetFontByPSNames(const AString& family, const AString& style) const;
    AFont* GetFirstFont(const AString& family, uint16_t* familyIndex) const;
    int GetIDFromName(const AString& family, const AString& style, uint16_t* familyIndex,
                      uint16_t* styleIndex) const;
    int GetNameFromID(uint16_t family, uint16_t style, AString* familyName, AString* styleName) const;
    uint16_t EnumVXFontFamilies(FamilyCallback callback, void* user, int skipVertical) const;
    uint16_t EnumVXFontStyles(const AString& family, FamilyCallback callback, void* user) const;
    uint16_t EnumVXFontStyles(FamilyCallback callback, void* user) const;

    void SetCapHeightChar(uint16_t code);
    uint16_t GetCapHeightChar() const { return m_capHeightChar; }
    int GetAntiAliasText() const { return m_antiAliasText; }
    void SetAnitAliasText(int on) { m_antiAliasText = on; }
    void PurgeFontCaches();

    int AddSubstituteFont(AFontSubstitute* substitute);
    // A font for a missing one: by PostScript names, the font for all, a substitute chosen before,
    // else the substitution dialog asks (null when cancelled).
    AFont* GetSubstituteFont(const AString& family, const AString& style);
    void ResetSubstituteAll() { m_substituteAll = nullptr; }
    AFont* GetSubstituteAll() const { return m_substituteAll; }
    void GetSysDefaultFont(AString& family, AString& style, int wantFlagged, int vertical) const;

    int GetCustomKerning(const AFont* font, short first, short second, double* amount) const;
    void SetCustomKerning(AFont* font, short first, short second, double amount);
    void DeleteCustomKerning(AFont* font, short first, short second);
    // The tables, in list order (those of fonts that are not installed included).
    std::vector<std::unique_ptr<AFontKerning>>& customKerning() { return m_customKerning; }
    AFontKerning* findCustomKerning(const AFont* font) const;

    // Where the kerning file is written (the per-user folder) and where it is read from: the
    // per-user file, else the one in the program's folder.
    static AFilePath kerningFileWritePath();
    static AFilePath kerningFileReadPath();

    // Tag 1 cap-height character, tag 2 anti-aliased text; the kerning file goes with it while
    // fonts are loaded.
    int vextoSerialize(AArchive& ar) override;

    // The kerning file written now, and read again (the list emptied first).
    int writeKerning();
    int readKerning();

  private:
    size_t findInsertPos(const AFont* font) const;

    int m_fontsLoaded = 0;
    std::vector<std::vector<std::unique_ptr<AFont>>> m_families;
    uint16_t m_capHeightChar = 88;
    int m_antiAliasText = 0;
    std::vector<std::vector<std::unique_ptr<AFontSubstitute>>> m_substitutes;
    std::vector<std::unique_ptr<AFontKerning>> m_customKerning;
    AFont* m_substituteAll = nullptr;
    bool m_kerningFileDone = false;
};
