/*
 * Keeps the installed fonts in a sorted list of families, answers lookups over it, and ties kern
 * tables and substitutes to it. LoadFonts lets the font classes hand their fonts to AppendFont,
 * which takes ownership; the lookups then scan m_families from the front and give out plain
 * pointers. m_substituteAll and the kern tables hold such pointers too, so UnloadFonts has to
 * detach them before the fonts go. m_fontsLoaded decides whether reading or storing the
 * preferences also touches the kerning file, and m_kerningFileDone tells LoadFonts and the
 * destructor whether that happened.
 */
#include "tavion/app/AFontMgr.h"

#include "gdi/CFont.h"
#include "tavion/app/AApplication.h"
#include "tavion/app/AConfig.h"
#include "tavion/app/AFont.h"
#include "tavion/app/AFontKerning.h"
#include "tavion/app/AKerningFile.h"
#include "tavion/app/APlugInLib.h"
#include "tavion/app/APreferenceManager.h"
#include "ui/window/WinInput.h"
#include "vxutil/AArchive.h"
#include "vxutil/AStringTable.h"
#include "win/WinPath.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

VX_IMPLEMENT_CLASSNAME(AFontSubstitute)
VX_IMPLEMENT_CLASSNAME(AFontMgr)

// Runs the substitution dialog (AFontSubstituteDlg.cpp): 1 with the chosen names for OK.
int askSubstitute(const AString& family, const AString& style, AString& chosenFamily, AString& chosenStyle,
                  int& applyToAll);

namespace
{
const AStringTable s_fontStrings("Tavion.fonts", {{11201, "Loading Font %s"}});

bool doubleByteCharset(const AFont* font)
{
    const uint16_t charset = font->GetLanguage();
    return charset == 128 || charset == 129 || charset == 134 || charset == 136;
}

// Whether family a sorts before family b (by their first fonts).
int compareFamilies(const AFont* a, const AFont* b)
{
    // The result works like that of strcmp: negative puts a first, 0 means the same group and the
    // same family name. The character set outranks the name, so a double-byte "Zed" comes before a
    // single-byte "Arial".
    const bool da = doubleByteCharset(a), db = doubleByteCharset(b);
    if (da != db)
        return da ? -1 : 1;
    return std::strcmp(a->GetFamily().c_str(), b->GetFamily().c_str());
}

// The four known styles get a fixed place in the family; the rest share rank 4, where AppendFont
// goes on to compare the names.
int styleRank(const AString& style)
{
    if (style == "Regular")
        return 0;
    if (style == "Bold")
        return 1;
    if (style == "Bold Italic")
        return 2;
    if (style == "Italic")
        return 3;
    return 4;
}
} // namespace

AFontMgr::AFontMgr()
{
    APreferenceManager::readPrefs(this);
}

AFontMgr::~AFontMgr()
{
    // Cleared first, so that afterwards the flag tells whether writePrefs got as far as
    // writeKerning. Saving has to come before UnloadFonts, which sets m_fontsLoaded to 0 and would
    // so switch the kerning file off.
    m_kerningFileDone = false;
    APreferenceManager::writePrefs(this);
    // Without a preference store the kerning file is still kept.
    if (!m_kerningFileDone && m_fontsLoaded)
        writeKerning();
    // Emptied before the fonts go, so UnloadFonts finds no tables left to turn back into names.
    m_customKerning.clear();
    UnloadFonts();
    UnloadSubstituteFonts();
}

int AFontMgr::LoadFonts(const AConfig& config)
{
    if (m_fontsLoaded)
        return 1;
    for (int i = 0; i < config.getFontClassTableSize(); ++i) {
        const char* name = config.getFontClassNameByIndex(i);
        const AClassItem* item = name ? config.getClassItem(name, kClassEntryObject) : nullptr;
        // The instance serves only to reach the LoadFonts of its class and is destroyed at the end
        // of the pass; the fonts that stay are those given to AppendFont. An entry without a name,
        // a class item or AFont as a base is skipped.
        std::unique_ptr<ARoot> instance(item ? item->createInstance(config) : nullptr);
        if (auto* font = dynamic_cast<AFont*>(instance.get()))
            font->LoadFonts(this);
    }
    // Set before the preferences are read, because vextoSerialize reads the kerning file only
    // while this is nonzero.
    m_fontsLoaded = 1;
    m_kerningFileDone = false;
    APreferenceManager::readPrefs(this);
    // No stored preferences yet: the kerning file is read all the same.
    if (!m_kerningFileDone)
        readKerning();
    return 1;
}

// Gives the first family that does not sort before the font: its own family if present, else the
// place to insert a new one, which is the end of the list when all others sort earlier. The caller
// has to compare names to tell these cases apart.
size_t AFontMgr::findInsertPos(const AFont* font) const
{
    // front() needs no check: a family is created together with its first font, and fonts are not
    // removed one by one.
    for (size_t i = 0; i < m_families.size(); ++i)
        if (compareFamilies(m_families[i].front().get(), font) >= 0)
            return i;
    return m_families.size();
}

int AFontMgr::AppendFont(AFont* font)
{
    if (!font)
        return 0;
    if (AApplication* app = AApplication::getApp()) {
        AString text;
        text.Format(AStringTable::getString(11201).c_str(), font->GetFamily().c_str());
        app->statusLine(text);
    }
    const size_t pos = findInsertPos(font);
    if (pos == m_families.size() || m_families[pos].front()->GetFamily() != font->GetFamily()) {
        std::vector<std::unique_ptr<AFont>> family;
        family.emplace_back(font);
        m_families.insert(m_families.begin() + std::ptrdiff_t(pos), std::move(family));
        return 1;
    }
    auto& styles = m_families[pos];
    const int rank = styleRank(font->GetStyle());
    // Keeps the styles in rank order. With Regular (0), Bold (1) and "Light" (4) present, an
    // Italic (3) passes the first two and goes in at index 2, before "Light".
    for (size_t i = 0; i < styles.size(); ++i) {
        const int existing = styleRank(styles[i]->GetStyle());
        int order = 0;
        // Names matter only between two unlisted styles; equal ranks below 4 already mean the same
        // style.
        if (existing == 4 && rank == 4)
            order = std::strcmp(styles[i]->GetStyle().c_str(), font->GetStyle().c_str());
        else
            order = existing > rank ? 1 : (existing == rank ? 0 : -1);
        // A duplicate is turned down before a unique_ptr has taken the font, so it still belongs
        // to the caller.
        if (order == 0)
            return 0;
        if (order > 0) {
            styles.emplace(styles.begin() + std::ptrdiff_t(i), font);
            return 1;
        }
    }
    styles.emplace_back(font);
    return 1;
}

void AFontMgr::UnloadFonts()
{
    // Tables keep pointers to fonts: a font that goes leaves its names behind.
    for (auto& table : m_customKerning)
        if (table->getFont()) {
            // The names are copied while the font is still attached, since the next line cuts the
            // table off from it.
            table->setNames(table->getFamilyName(), table->getStyleName());
            table->setFont(nullptr);
        }
    // Points into m_families, so it must not outlive the clear below.
    m_substituteAll = nullptr;
    m_families.clear();
    m_fontsLoaded = 0;
}

void AFontMgr::UnloadSubstituteFonts()
{
    m_substitutes.clear();
}

uint16_t AFontMgr::NumberOfFontStyles(uint16_t family) const
{
    return family < m_families.size() ? static_cast<uint16_t>(m_families[family].size()) : 0;
}

AFont* AFontMgr::GetFont(uint16_t family, uint16_t style) const
{
    if (family >= m_families.size() || style >= m_families[family].size())
        return nullptr;
    return m_families[family][style].get();
}

AFont* AFontMgr::GetFont(const AString& family, const AString& style, int exact) const
{
    // The first match in list order wins, so if several fonts satisfy IsFont, those of double-byte
    // families come first.
    for (const auto& styles : m_families)
        for (const auto& font : styles)
            if (font->IsFont(family, style, exact))
                return font.get();
    return nullptr;
}

AFont* AFontMgr::GetFont(uint16_t fontNumber) const
{
    for (const auto& styles : m_families)
        for (const auto& font : styles)
            if (font->GetFontNumber() == fontNumber)
                return font.get();
    return nullptr;
}

AFont* AFontMgr::GetFontByPSNames(const AString& family, const AString& style) const
{
    for (const auto& styles : m_families)
        for (const auto& font : styles)
            if (font->HasPSNames(family, style))
                return font.get();
    return nullptr;
}

AFont* AFontMgr::GetFirstFont(const AString& family, uint16_t* familyIndex) const
{
    // Looking at the first font is enough, as the fonts in one entry share their family name. When
    // nothing matches, familyIndex keeps its old value.
    for (size_t i = 0; i < m_families.size(); ++i)
        if (m_families[i].front()->GetFamily() == family) {
            if (familyIndex)
                *familyIndex = static_cast<uint16_t>(i);
            return m_families[i].front().get();
        }
    return nullptr;
}

int AFontMgr::GetIDFromName(const AString& family, const AString& style, uint16_t* familyIndex,
                            uint16_t* styleIndex) const
{
    // Both indexes are written only on success, and either pointer may be null. They hold only
    // while the list is unchanged: a font inserted further ahead shifts them.
    for (size_t f = 0; f < m_families.size(); ++f)
        for (size_t s = 0; s < m_families[f].size(); ++s)
            if (m_families[f][s]->IsFont(family, style, 1)) {
                if (familyIndex)
                    *familyIndex = static_cast<uint16_t>(f);
                if (styleIndex)
                    *styleIndex = static_cast<uint16_t>(s);
                return 1;
            }
    return 0;
}

int AFontMgr::GetNameFromID(uint16_t family, uint16_t style, AString* familyName, AString* styleName) const
{
    AFont* font = GetFont(family, style);
    if (!font)
        return 0;
    font->GetFontAndStyleNames(familyName, styleName);
    return 1;
}

uint16_t AFontMgr::EnumVXFontFamilies(FamilyCallback callback, void* user, int skipVertical) const
{
    // Families are counted even when callback is null, so such a call just counts. The result can
    // be lower than NumberOfFontFamilies, as nameless families and, on request, those starting
    // with '@' are left out.
    uint16_t calls = 0;
    for (const auto& styles : m_families) {
        const AString& name = styles.front()->GetFamily();
        if (name.IsEmpty() || (skipVertical && name.c_str()[0] == '@'))
            continue;
        if (callback)
            callback(name, user);
        ++calls;
    }
    return calls;
}

uint16_t AFontMgr::EnumVXFontStyles(const AString& family, FamilyCallback callback, void* user) const
{
    // The result is the family's style count, with or without a callback, and 0 for an unknown
    // family.
    for (const auto& styles : m_families)
        if (styles.front()->GetFamily() == family) {
            for (const auto& font : styles)
                if (callback)
                    callback(font->GetStyle(), user);
            return static_cast<uint16_t>(styles.size());
        }
    return 0;
}

uint16_t AFontMgr::EnumVXFontStyles(FamilyCallback callback, void* user) const
{
    // Goes through the fonts of all families, so a name such as "Regular" is reported once for
    // each family that has it.
    uint16_t calls = 0;
    for (const auto& styles : m_families)
        for (const auto& font : styles) {
            if (callback)
                callback(font->GetStyle(), user);
            ++calls;
        }
    return calls;
}

void AFontMgr::SetCapHeightChar(uint16_t code)
{
    // An unchanged code leaves the fonts' ratios alone; only a new one makes them out of date.
    if (code == m_capHeightChar)
        return;
    m_capHeightChar = code;
    for (const auto& styles : m_families)
        for (const auto& font : styles)
            font->ResetCapHeightRatio();
}

void AFontMgr::PurgeFontCaches()
{
    for (const auto& styles : m_families)
        for (const auto& font : styles)
            font->PurgeFontCache();
}

int AFontMgr::AddSubstituteFont(AFontSubstitute* substitute)
{
    if (!substitute)
        return 0;
    // There is one group per missing family and one entry per missing style in it; m_group and
    // m_index repeat that position. Two styles of the first family get 0/0 and 0/1, and the next
    // family starts at 1/0. A result of 0 means nothing was kept and the caller still owns the
    // object.
    for (size_t g = 0; g < m_substitutes.size(); ++g) {
        auto& group = m_substitutes[g];
        if (group.front()->m_missingFamily != substitute->m_missingFamily)
            continue;
        for (const auto& entry : group)
            if (entry->m_missingStyle == substitute->m_missingStyle)
                return 0;
        substitute->m_group = static_cast<uint16_t>(g);
        substitute->m_index = static_cast<uint16_t>(group.size());
        group.emplace_back(substitute);
        return 1;
    }
    substitute->m_group = static_cast<uint16_t>(m_substitutes.size());
    substitute->m_index = 0;
    m_substitutes.emplace_back();
    m_substitutes.back().emplace_back(substitute);
    return 1;
}

AFont* AFontMgr::GetSubstituteFont(const AString& family, const AString& style)
{
    // An installed font with these PostScript names wins even over the font chosen for all.
    if (AFont* font = GetFontByPSNames(family, style))
        return font;
    if (m_substituteAll)
        return m_substituteAll;
    for (const auto& group : m_substitutes) {
        if (group.front()->m_missingFamily != family)
            continue;
        // The choice is kept as names and looked up afresh, so it survives unloading and reloading
        // the fonts. If the chosen font is no longer installed, the result is null without a new
        // question.
        for (const auto& entry : group)
            if (entry->m_missingStyle == style)
                return GetFont(entry->m_family, entry->m_style, 1);
    }
    AString chosenFamily, chosenStyle;
    int applyToAll = 0;
    // A cancelled dialog records nothing, so the next request for the same font asks again.
    if (!askSubstitute(family, style, chosenFamily, chosenStyle, applyToAll))
        return nullptr;
    AFont* chosen = GetFont(chosenFamily, chosenStyle, 1);
    if (applyToAll) {
        m_substituteAll = chosen;
    } else {
        auto substitute = std::make_unique<AFontSubstitute>(family, style, chosenFamily, chosenStyle);
        // The manager takes the object only when the result is 1; otherwise the unique_ptr keeps
        // it and deletes it at the end of the block.
        if (AddSubstituteFont(substitute.get()))
            substitute.release();
    }
    return chosen;
}

void AFontMgr::GetSysDefaultFont(AString& family, AString& style, int wantFlagged, int vertical) const
{
    // The two flags play no part in this branch: with Arial Regular installed, that is the answer
    // whatever they say.
    if (GetACP() == 1252) {
        family = "Arial";
        style = "Regular";
        // Without Arial, the family the system's font matching gives for it.
        if (!GetFirstFont(family, nullptr)) {
            const std::string matched = vxMatchFontFamily("Arial");
            if (!matched.empty() && GetFirstFont(AString(matched.c_str()), nullptr))
                family = matched.c_str();
        }
    } else {
        AString face = vxMatchFontFamily("sans-serif").c_str();
        if (vertical)
            face = AString("@") + face;
        family = face;
        // Takes the family's first style, since it need not have a Regular. If the family is not
        // installed, style still holds what the caller passed in.
        if (AFont* first = GetFirstFont(family, nullptr)) {
            style = first->GetStyle();
            return;
        }
    }
    if (GetFont(family, style, 1))
        return;
    // Takes the first family whose '@' prefix agrees with vertical and, if asked, whose first font
    // covers the system code page. Double-byte families lead the list, so they are tried first.
    for (const auto& styles : m_families) {
        const AFont* first = styles.front().get();
        const bool isVertical = first->GetFamily().c_str()[0] == '@';
        if (isVertical != (vertical != 0))
            continue;
        if (wantFlagged && first->CoversSystemCodePage() != 1)
            continue;
        family = first->GetFamily();
        style = first->GetStyle();
        return;
    }
    // No family qualifies: the names stay as the steps above left them.
}

AFontKerning* AFontMgr::findCustomKerning(const AFont* font) const
{
    // Tables of fonts that are not installed hold a null font pointer, so without this test a null
    // font would match the first of them.
    if (!font)
        return nullptr;
    for (const auto& table : m_customKerning)
        if (table->getFont() == font)
            return table.get();
    return nullptr;
}

int AFontMgr::GetCustomKerning(const AFont* font, short first, short second, double* amount) const
{
    AFontKerning* table = findCustomKerning(font);
    // The casts bring back character codes above 32767, which are negative as a short: -32448
    // becomes 33088 again.
    return table ? table->GetCustomKerning(uint16_t(first), uint16_t(second), amount) : 0;
}

void AFontMgr::SetCustomKerning(AFont* font, short first, short second, double amount)
{
    if (!font)
        return;
    AFontKerning* table = findCustomKerning(font);
    // A table is made with the font's first pair. The change stays in memory until writeKerning
    // runs.
    if (!table) {
        m_customKerning.push_back(std::make_unique<AFontKerning>(font, 1));
        table = m_customKerning.back().get();
    }
    table->SetKerning(uint16_t(first), uint16_t(second), amount);
}

void AFontMgr::DeleteCustomKerning(AFont* font, short first, short second)
{
    // Only the pair goes; the table itself stays in m_customKerning. A font without a table does
    // not get one here.
    if (AFontKerning* table = findCustomKerning(font))
        table->DeleteKerning(uint16_t(first), uint16_t(second));
}

AFilePath AFontMgr::kerningFileWritePath()
{
    AFilePath path(vxUserFolder().c_str());
    path.Append("kerning.wkn");
    return path;
}

AFilePath AFontMgr::kerningFileReadPath()
{
    AFilePath user = kerningFileWritePath();
    struct stat info {
    };
    // lstat looks at the entry itself, so even a link whose target is gone counts as the user's
    // file.
    if (::lstat(user.c_str(), &info) == 0)
        return user;
    AFilePath program(vxProgramFolder().c_str());
    program.Append("kerning.wkn");
    return program;
}

int AFontMgr::writeKerning()
{
    // Set before the attempt, so it says the file was dealt with, not that it was written: after a
    // failure the destructor does not try again.
    m_kerningFileDone = true;
    const AFilePath path = kerningFileWritePath();
    struct stat info {
    };
    // Nothing to keep and no file yet: an absent file reads as the empty one would.
    if (AKerningFile::writeKerning(m_customKerning).size() <= 128 && ::lstat(path.c_str(), &info) != 0)
        return 1;
    ::mkdir(vxUserFolder().c_str(), 0700);
    // An empty list gets here too when a file exists, so deleted pairs do not come back from the
    // old file. The mkdir result is ignored because it also fails when the folder is already
    // there.
    return AKerningFile(path).writeKerningFile(m_customKerning);
}

int AFontMgr::readKerning()
{
    m_kerningFileDone = true;
    // This destroys the tables, so pointers obtained earlier from findCustomKerning must not be
    // used afterwards.
    m_customKerning.clear();
    return AKerningFile(kerningFileReadPath()).readKerningFile(*this, m_customKerning);
}

int AFontMgr::vextoSerialize(AArchive& ar)
{
    ar.TagStart();
    ARoot::vextoSerialize(ar.Tag(0));
    if (ar.IsStoring()) {
        // Tag numbers and value types have to match those of the loading branch.
        ar.Tag(1) << m_capHeightChar;
        ar.Tag(2) << static_cast<uint32_t>(m_antiAliasText);
        if (m_fontsLoaded)
            writeKerning();
    } else {
        // The locals start from the current values, so a tag that delivers nothing leaves its
        // setting unchanged.
        uint16_t capHeight = m_capHeightChar;
        uint32_t antiAlias = static_cast<uint32_t>(m_antiAliasText);
        ar.Tag(1) >> capHeight;
        ar.Tag(2) >> antiAlias;
        // Goes through the setter so that fonts already loaded reset their cap-height ratios when
        // the character differs.
        SetCapHeightChar(capHeight);
        m_antiAliasText = static_cast<int>(antiAlias);
        if (m_fontsLoaded)
            readKerning();
    }
    ar.TagEnd();
    return 1;
}
