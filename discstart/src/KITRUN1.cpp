/*
 * Does the work that the two forms share: it sets texts and fonts for a dialog language, builds
 * the package table and writes the chosen package to the registry. The folder members must be set
 * first, which Form1 does while loading, because the methods here build their file names from
 * them. ScanPackages loads one definition file at a time, copies its values into the table and
 * fills the lists of Form5. WriteInstallSettings later finds the record again through
 * chosenPackageId, which Form5 sets.
 */
#include "discstart/KITRUN1.h"

#include "discstart/ADiscstartApp.h"
#include "discstart/DiscText.h"
#include "discstart/DiskUtil.h"
#include "discstart/Form1.h"
#include "discstart/Form5.h"
#include "discstart/RegistryUtil.h"
#include "production/QRMLIB.h"
#include "ui/forms/AFormError.h"
#include "ui/forms/AFormTextFile.h"

#include <algorithm>
#include <array>
#include <utility>

using DiscText::left;
using DiscText::upper;

const char* const KITRUN1::kBaseKey = "Software\\Corvane\\Install\\";

// The table starts with the empty slot 0, so WriteInstallSettings has a record to point at even
// before a scan.
KITRUN1::KITRUN1(ADiscstartApp& app) : packages(1), m_app(app) {}

std::string KITRUN1::packageKey(int16_t id) const
{
    // kBaseKey ends in a backslash, so id 61 gives Software\Corvane\Install\61.
    return kBaseKey + std::to_string(id);
}

// ---------------------------------------------------------------------------------------------
// Languages and texts

void KITRUN1::ReadJapaneseText()
{
    japaneseName.clear();
    try {
        AFormTextFile file(m_app.hostPath(dataFolder + "\\japanese.txt"));
        // The first two lines are skipped here; LocalizeForms reads them as font name and font
        // size.
        file.lineInput();
        file.lineInput();
        japaneseName = file.lineInput();
    } catch (const AFormError&) {
    }
    // A missing file, a file that is too short and a blank third line all end here. Since
    // EndProgram does not return, japaneseName is not empty once this procedure has returned.
    if (japaneseName.empty()) {
        m_app.msgBox("3rd line of DISCSTART\\Japanese.txt is missing", 0, m_app.title());
        EndProgram();
    }
}

// Turns the text selected on Form1 into the number of a block in final.txt and shows that block.
// Japanese is recognised by its whole name, the others by their first letters: "Deutsch" is cut to
// "Deu" and gives 5. A text that matches nothing leaves languageIndex alone; at its initial 0,
// ReadFinalText reads no block.
void KITRUN1::ChangeLanguage()
{
    const std::string text = m_app.form1().Combo1.text();
    if (text == japaneseName) {
        LocalizeForms();
        languageIndex = 8;
    }
    static const std::array<std::pair<const char*, int16_t>, 10> prefixes{{{"Eng", 1},
                                                                           {"Esp", 2},
                                                                           {"Por", 3},
                                                                           {"Fra", 4},
                                                                           {"Deu", 5},
                                                                           {"Ned", 6},
                                                                           {"Ita", 7},
                                                                           {"Kor", 9},
                                                                           {"Hun", 13},
                                                                           {"Heb", 15}}};
    const std::string prefix = left(text, 3);
    for (const auto& [p, index] : prefixes)
        if (prefix == p)
            languageIndex = index;
    if (prefix == "Chi") {
        // Both Chinese names begin with "Chi", so eleven characters are needed to tell them apart:
        // "Chinese Traditional" is cut to "Chinese Tra" and gives 10.
        const std::string eleven = left(text, 11);
        if (eleven == "Chinese Tra")
            languageIndex = 10;
        else if (eleven == "Chinese Sim")
            languageIndex = 11;
    }
    ReadFinalText(languageIndex);
}

void KITRUN1::ReadFinalText(int16_t index)
{
    // Only whole blocks count: a block cut short by the end of the file leaves the previous one.
    std::array<std::string, 11> shown{}; // lines 1..10 of the last whole block read
    bool anyBlock = false;
    try {
        AFormTextFile file(m_app.hostPath(startFolder + "discstart\\" + "final.txt"));
        for (int block = 1; block <= index; ++block) {
            std::array<std::string, 11> lines{};
            for (int line = 1; line <= 10; ++line)
                lines[static_cast<std::size_t>(line)] = file.lineInput();
            shown = lines;
            anyBlock = true;
        }
    } catch (const AFormError&) {
    }
    Form5& f5 = m_app.form5();
    f5.setCaption(shown[2]);
    f5.Label1.setCaption(shown[3]);
    f5.Label2.setCaption(shown[4]);
    f5.Label3.setCaption(shown[5]);
    // Without a whole block the exit question keeps its earlier text, while the captions above are
    // set to empty strings.
    if (anyBlock) {
        exitQuestion1 = shown[9];
        exitQuestion2 = shown[10];
    }
}

// Gives both forms and their text controls the font named in the first two lines of japanese.txt.
// Errors are collected on the way, and one message shows the text of the last of them.
void KITRUN1::LocalizeForms()
{
    std::string fontName;
    double fontSize = 0;
    bool failed = false;
    std::string errorText;
    try {
        AFormTextFile file(m_app.hostPath(dataFolder + "\\japanese.txt"));
        fontName = file.lineInput();
        fontSize = DiscText::leadingNumber(file.lineInput());
    } catch (const AFormError& e) {
        failed = true;
        errorText = e.what();
    }
    // Name and size are set in separate try blocks, so a control that refuses the font name still
    // gets the size. With report false, errors are dropped.
    auto apply = [&](AFormControl& control, bool report) {
        try {
            control.setFontName(fontName);
        } catch (const AFormError& e) {
            if (report) {
                failed = true;
                errorText = e.what();
            }
        }
        try {
            control.setFontSize(fontSize);
        } catch (const AFormError& e) {
            if (report) {
                failed = true;
                errorText = e.what();
            }
        }
    };
    Form1& f1 = m_app.form1();
    for (AFormControl* c : std::initializer_list<AFormControl*>{&f1, &f1.Combo1, &f1.Command1, &f1.Command2})
        apply(*c, true);
    // Tested before the pass over Form5, so the message covers reading the file and the controls
    // of Form1.
    if (failed)
        m_app.msgBox("Illegal FontName", 0, errorText);
    Form5& f5 = m_app.form5();
    for (AFormControl* c :
         std::initializer_list<AFormControl*>{&f5, &f5.Command1, &f5.Command2, &f5.Command3, &f5.Label1,
                                              &f5.Label2, &f5.Label3, &f5.Combo1, &f5.Combo2})
        apply(*c, false);
}

std::string KITRUN1::LanguageCodeToName(const std::string& code) const
{
    // Only the first two letters count, in either case, so "gm" gives Deutsch. The names must be
    // spelled exactly as in the list of Form1, because ChangeDefaultLangForm1andForm5 looks for
    // equal text. An unknown code gives an empty name.
    const std::string c = upper(left(code, 2));
    if (c == "EN")
        return "English";
    if (c == "SC")
        return "Chinese Simplified";
    if (c == "TC")
        return "Chinese Traditional";
    if (c == "GM")
        return "Deutsch";
    if (c == "SP")
        return "Español";
    if (c == "FR")
        return "Français";
    if (c == "HB")
        return "Hebrew";
    if (c == "IT")
        return "Italiano";
    if (c == "JP")
        return japaneseName;
    if (c == "DU")
        return "Nederlands";
    if (c == "KR")
        return "Korean";
    if (c == "PR")
        return "Português";
    return std::string();
}

std::string KITRUN1::LanguageNameToFolder(const std::string& name) const
{
    static const std::array<std::pair<const char*, const char*>, 11> table{
        {{"English", "ENGLISH"},
         {"Chinese Simplified", "CHI_SIMP"},
         {"Chinese Traditional", "CHI_TRAD"},
         {"Deutsch", "GERMAN"},
         {"Español", "SPANISH"},
         {"Français", "FRENCH"},
         {"Hebrew", "HEBREW"},
         {"Italiano", "ITALIAN"},
         {"Nederlands", "DUTCH"},
         {"Korean", "KOREAN"},
         {"Português", "PORTUG"}}};
    // The whole name has to match apart from case, unlike LanguageIdToFolder, which goes by the
    // first three letters.
    for (const auto& [entry, folder] : table)
        if (DiscText::equalsNoCase(name, entry))
            return folder;
    // The empty test keeps an empty name, as LanguageCodeToName returns for an unknown code, from
    // matching a Japanese name that is not set.
    if (!japaneseName.empty() && DiscText::equalsNoCase(name, japaneseName))
        return "JAPANESE";
    return std::string();
}

std::string KITRUN1::LanguageIdToFolder(const std::string& name) const
{
    // The Japanese entry shows the display name from japanese.txt, which need not begin with
    // "Jap"; it is recognised by that name first so that Japanese installs get their folder word.
    if (!japaneseName.empty() && name == japaneseName)
        return "JAPANESE";
    // Both a language's own name and its English name are accepted, so "Deutsch" and "German" both
    // lead to GERMAN.
    const std::string p = upper(left(name, 3));
    if (p == "ENG")
        return "ENGLISH";
    if (p == "DEU" || p == "GER")
        return "GERMAN";
    if (p == "FRA" || p == "FRE")
        return "FRENCH";
    if (p == "HEB")
        return "HEBREW";
    if (p == "ESP" || p == "SPA")
        return "SPANISH";
    if (p == "POR")
        return "PORTUG";
    if (p == "JAP")
        return "JAPANESE";
    if (p == "TRA")
        return "CHI_TRAD";
    if (p == "SIM")
        return "CHI_SIMP";
    // Three letters cannot separate the two Chinese names, so the whole name decides, and one that
    // is not exactly Chinese Simplified counts as Traditional.
    if (p == "CHI")
        return upper(name) == "CHINESE SIMPLIFIED" ? "CHI_SIMP" : "CHI_TRAD";
    if (p == "KOR")
        return "KOREAN";
    if (p == "DUT" || p == "NED")
        return "DUTCH";
    if (p == "ITA")
        return "ITALIAN";
    return std::string();
}

// ---------------------------------------------------------------------------------------------
// Packages

std::string KITRUN1::GetPackageText(const std::string& key)
{
    // The library writes into a buffer of fixed size and returns the length, or a negative number
    // on failure. The blanks behind the text are cut off by that length: a result of 5 keeps the
    // first 5 of the 64 characters. The value comes from the definition that is loaded at the
    // moment, so calls belong between loadDllData and releaseDllData.
    std::string buffer(kTextBuffer, ' ');
    int n = getValue(key.c_str(), buffer.data(), kTextBuffer);
    if (n < 0)
        throw AFormError(48, "Error in loading DLL");
    return buffer.substr(0, static_cast<std::size_t>(n));
}

int16_t KITRUN1::GetPackageNumber(const std::string& key)
{
    std::string text = GetPackageText(key);
    // An empty value counts as 0 and is not passed on to the number conversion.
    if (text.empty())
        return 0;
    return DiscText::toInt16(DiscText::leadingNumber(text));
}

std::string KITRUN1::GetPackageListItem(const std::string& key, int32_t n)
{
    std::string buffer(kTextBuffer, ' ');
    int got = getListItem(key.c_str(), n, buffer.data(), kTextBuffer);
    if (got < 0)
        throw AFormError(48, "Error in loading DLL");
    return buffer.substr(0, static_cast<std::size_t>(got));
}

void KITRUN1::readList(const std::string& key, APackageList& list, const std::string& definition)
{
    int32_t count = getListCount(key.c_str());
    // Has to come before the cast below, where -1 would turn into a huge unsigned count and look
    // like an overlong list.
    if (count < 0)
        throw AFormError(48, "Error in loading DLL");
    if (static_cast<std::size_t>(count) > list.capacity) {
        m_app.log("package definition " + definition + ": list " + key + " has " + std::to_string(count) +
                  " items, more than the " + std::to_string(list.capacity) +
                  " a package can hold; the items after that are ignored");
        count = static_cast<int32_t>(list.capacity);
    }
    list.items.clear();
    // The loop counts from 1 but the library numbers items from 0: for a count of 3 it is asked
    // for items 0, 1 and 2.
    for (int32_t i = 1; i <= count; ++i)
        list.items.push_back(GetPackageListItem(key, i - 1));
}

void KITRUN1::ReadPackageDefinition(int index, std::string folder, const std::string& fileName)
{
    if (folder.empty() || folder.back() != '\\')
        folder += '\\';
    // Slot 0 stays reserved as the empty record, and the upper bound keeps the table at
    // kMaxPackages records.
    if (index < 1 || index > kMaxPackages)
        return;
    // Slot numbers equal the index, so index 3 needs a table of four records.
    if (packages.size() <= static_cast<std::size_t>(index))
        packages.resize(static_cast<std::size_t>(index) + 1);
    // Taken after the resize, which may move the records and would leave an earlier reference
    // dangling.
    APackageRecord& r = packages[static_cast<std::size_t>(index)];
    r = APackageRecord();
    // One try block covers all the values, so the first read that fails leaves the remaining ones
    // at their defaults. The definition file name is stored last and is therefore set only when
    // everything before it was read.
    try {
        r.packageId = DiscText::parseInt16(GetPackageText("INSTALL_PACKAGEID"));
        r.appName = GetPackageText("INSTALL_APP_NAME");
        r.overridePmName = GetPackageText("INSTALL_OVERRIDE_PM_NAME");
        r.programFolderName = GetPackageText("INSTALL_PROGRAM_FOLDER_NAME");
        r.deinstallKey = GetPackageText("INSTALL_DEINSTALL_KEY");
        r.productVersion = GetPackageText("INSTALL_PRODUCT_VERSION");
        r.cpsiFolderName = GetPackageText("INSTALL_CPSI_FOLDERNAME");
        r.isColorPrinting = GetPackageNumber("INSTALL_IS_COLOR_PRINTING");
        r.isProductionManagerOnly = GetPackageNumber("INSTALL_IS_PRODUCTION_MANAGER_ONLY");
        r.helpFile = GetPackageText("INSTALL_HELPFILE");
        r.pmHelpFile = GetPackageText("INSTALL_PM_HELPFILE");
        r.testPsFile = GetPackageText("INSTALL_TEST_PS_FILE");
        r.isDictionaries = GetPackageNumber("INSTALL_IS_DICTIONARIES");
        r.isCfgEnableCutting = GetPackageNumber("INSTALL_IS_CFG_ENABLE_CUTTING");
        r.isLaunchAfterStartup = GetPackageNumber("INSTALL_IS_LAUNCH_AFTER_STARTUP");
        r.isVextoFont = GetPackageNumber("INSTALL_IS_VEXTOFONT");
        r.isAdobePs = GetPackageNumber("INSTALL_IS_ADOBEPS");
        r.isHotFolder = GetPackageNumber("INSTALL_IS_HOT_FOLDER");
        readList("INSTALL_PPD_FILE_NAME", r.ppdFileNames, fileName);
        readList("INSTALL_RZS_PPD_FILE_NAME", r.rzsPpdFileNames, fileName);
        readList("INSTALL_OUTPUT_DRIVERS", r.outputDrivers, fileName);
        readList("INSTALL_ICC_FOLDERNAME", r.iccFolderNames, fileName);
        readList("INSTALL_LANGUAGE", r.languages, fileName);
        readList("INSTALL_SWATCH_FOLDERS", r.swatchFolders, fileName);
        readList("INSTALL_SAMPLES_FOLDERS", r.samplesFolders, fileName);
        readList("INSTALL_PROFILES", r.profiles, fileName);
        readList("INSTALL_BORDERS", r.borders, fileName);
        readList("INSTALL_SPLASH_SCREEN_FILE", r.splashScreenFiles, fileName);
        readList("INSTALL_ICON_FILE", r.iconFiles, fileName);
        readList("INSTALL_PORTS", r.ports, fileName);
        readList("INSTALL_PC_DELETE_FILES", r.pcDeleteFiles, fileName);
        readList("INSTALL_SUFFIX", r.suffixes, fileName);
        r.definitionFileName = fileName;
    } catch (const AFormError& e) {
        m_app.log("package definition " + folder + fileName + " read only in part: " + e.what());
    }
}

void KITRUN1::ScanPackages()
{
    packageCount = 0;
    // Starts again with slot 0 alone, so no record of an earlier scan remains.
    packages.assign(1, APackageRecord());
    const std::string folder = startFolder + "Install\\Other\\";
    const std::vector<std::string> names = m_app.listFiles(folder);
    Form5& f5 = m_app.form5();
    f5.Combo2.clear();
    for (const std::string& name : names) {
        // Folder entries and two files that are not package definitions get no slot and are not
        // counted.
        if (name == "." || name == ".." || name == "Panel.dll" || name == "vssver.scc")
            continue;
        // The counter has 16 bits; stopping at 32767 keeps the increment below from going past its
        // range.
        if (packageCount == INT16_MAX)
            break;
        ++packageCount;
        if (packageCount > kMaxPackages)
            continue; // counted, but the table has no room for it
        if (!loadDllData(m_app.hostPath(folder + name).c_str()))
            m_app.log("package definition " + folder + name + " cannot be read: " + qrmLastError());
        ReadPackageDefinition(packageCount, folder, name);
        const APackageRecord& r = packages[static_cast<std::size_t>(packageCount)];
        f5.Combo2.addItem(r.appName);
        // The id travels with the list entry, so Form5 can read it back after the entries have
        // been sorted. newIndex is the position of the entry just added.
        f5.Combo2.setItemData(f5.Combo2.newIndex(), r.packageId);
        // The read calls name only a key and go to the loaded definition, so each one is released
        // before the next file is loaded.
        releaseDllData();
    }
    if (f5.Combo2.listCount() > 0)
        f5.Combo2.setListIndex(0);

    if (packageCount >= 1) {
        // The product languages are taken from the first package only, and one is listed only when
        // its PM.Z file is found on the disc.
        for (const std::string& code : packages[1].languages.items) {
            const std::string name = LanguageCodeToName(code);
            std::string word = LanguageNameToFolder(name);
            // English files carry no language word: code GM is looked up with GERMAN in front of
            // PM.Z, code EN with nothing.
            if (DiscText::equalsNoCase(word, "English"))
                word.clear();
            if (DiskUtil::FileExists(m_app,
                                     DiskUtil::AddBackslash(startFolder) + "Install\\" + word + "PM.Z"))
                f5.Combo1.addItem(name);
        }
    }

    if (f5.Combo2.listCount() > 1) {
        // Sorts the entries by rising package id; the stable sort keeps entries with equal ids in
        // scan order. The table is not sorted along, so a list position no longer tells the slot,
        // and a record has to be looked up by its id.
        std::vector<AFormComboBox::Entry> entries = f5.Combo2.entries();
        std::stable_sort(entries.begin(), entries.end(),
                         [](const auto& a, const auto& b) { return a.itemData < b.itemData; });
        f5.Combo2.setEntries(std::move(entries));
        // The entries have been replaced, so the selection is made anew and falls on the lowest
        // id.
        f5.Combo2.setListIndex(0);
    }
    if (f5.Combo1.listCount() > 0)
        f5.Combo1.setListIndex(0);
}

// ---------------------------------------------------------------------------------------------
// Install

void KITRUN1::WriteInstallSettings()
{
    // Slot 0 is the fallback: an id that is in no record writes the values of an empty record,
    // with list counts of 0.
    const APackageRecord* chosen = &packages[0];
    // packageCount also counts files that found no room. With 1200 files the table has 1001 slots,
    // and the smaller of 1200 and 1000 keeps the loop inside it.
    const int last = std::min<int>(packageCount, static_cast<int>(packages.size()) - 1);
    // The loop does not stop at a match, so of several records with the same id the last one is
    // used.
    for (int i = 1; i <= last; ++i)
        if (packages[static_cast<std::size_t>(i)].packageId == chosenPackageId)
            chosen = &packages[static_cast<std::size_t>(i)];
    const APackageRecord& r = *chosen;

    // Values are all stored as strings under the current user, numbers included.
    auto save = [](const std::string& key, const std::string& name, const std::string& value) {
        RegistryUtil::SaveRegistryValue(key, HKEY_CURRENT_USER, name, value, REG_SZ);
    };
    auto num = [](int16_t v) { return std::to_string(v); };

    const std::string idText = DiscText::trim(std::to_string(chosenPackageId));
    if (idText == "61") {
        // For this id the PackageID already in the registry is kept as PackageID2. It has to be
        // read first, because the save after this block overwrites it.
        std::string previous =
            DiscText::trim(RegistryUtil::ReadRegistryValue(kBaseKey, HKEY_CURRENT_USER, "PackageID"));
        save(kBaseKey, "PackageID2", previous);
    }
    save(kBaseKey, "PackageID", idText);

    const std::string key = packageKey(chosenPackageId);
    save(key, "APP_NAME", r.appName);
    save(key, "INSTALL_OVERRIDE_PM_NAME", r.overridePmName);
    save(key, "PROGRAM_FOLDER_NAME", r.programFolderName);
    save(key, "PRODUCT_VERSION", r.productVersion);
    save(key, "DEINSTALL_KEY", r.deinstallKey);
    save(key, "CDPath", startFolder);

    const std::pair<const char*, const APackageList*> lists[] = {
        {"INSTALL_OUTPUT_DRIVERS", &r.outputDrivers},
        {"INSTALL_ICC_FOLDERNAME", &r.iccFolderNames},
        {"INSTALL_LANGUAGE", &r.languages},
        {"INSTALL_PPD_FILE_NAME", &r.ppdFileNames},
        {"INSTALL_RZS_PPD_FILE_NAME", &r.rzsPpdFileNames},
        {"INSTALL_SWATCH_FOLDERS", &r.swatchFolders},
        {"INSTALL_SAMPLES_FOLDERS", &r.samplesFolders},
        {"INSTALL_PROFILES", &r.profiles},
        {"INSTALL_BORDERS", &r.borders},
        {"INSTALL_SPLASH_SCREEN_FILE", &r.splashScreenFiles},
        {"INSTALL_ICON_FILE", &r.iconFiles},
        {"INSTALL_PORTS", &r.ports},
        {"INSTALL_PC_DELETE_FILES", &r.pcDeleteFiles},
        {"INSTALL_SUFFIX", &r.suffixes},
    };
    // A list gets its own subkey with the count in NUM and the items under names counted from 1.
    // Two languages EN and GM are stored as NUM 2, 1 EN and 2 GM; an empty list still writes NUM
    // 0.
    for (const auto& [listKey, list] : lists) {
        const std::string sub = key + "\\Install\\" + listKey;
        save(sub, "NUM", std::to_string(list->items.size()));
        for (std::size_t i = 0; i < list->items.size(); ++i)
            save(sub, std::to_string(i + 1), list->items[i]);
    }

    const std::string install = key + "\\Install";
    save(install, "INSTALL_IS_COLOR_PRINTING", num(r.isColorPrinting));
    save(install, "INSTALL_IS_VEXTOFONT", num(r.isVextoFont));
    save(install, "INSTALL_IS_PRODUCTION_MANAGER_ONLY", num(r.isProductionManagerOnly));
    save(install, "INSTALL_HELPFILE", r.helpFile);
    save(install, "INSTALL_PM_HELPFILE", r.pmHelpFile);
    save(install, "INSTALL_TEST_PS_FILE", r.testPsFile);
    save(install, "INSTALL_IS_DICTIONARIES", num(r.isDictionaries));
    save(install, "INSTALL_IS_CFG_ENABLE_CUTTING", num(r.isCfgEnableCutting));
    save(install, "INSTALL_IS_LAUNCH_AFTER_STARTUP", num(r.isLaunchAfterStartup));
    save(install, "INSTALL_CPSI_FOLDERNAME", r.cpsiFolderName);
    save(install, "TestFile", r.definitionFileName);
    save(install, "INSTALL_IS_HOT_FOLDER", num(r.isHotFolder));
    save(install, "INSTALL_IS_ADOBEPS", num(r.isAdobePs));
    save(install, "ConfigPath", "Install\\Other\\");

    // This is the product language selected on Form5, not the dialog language, stored as its
    // folder word. A text that is not recognised is stored as an empty string.
    save(key, "Language", LanguageIdToFolder(m_app.form5().Combo1.text()));
}

// ---------------------------------------------------------------------------------------------
// Forms and program

void KITRUN1::SwitchForm(AForm& show, AForm& hide)
{
    // The old form is disabled and hidden before the new one appears, so the two do not take input
    // side by side.
    hide.setEnabled(false);
    hide.hide();
    AFormScreen& screen = show.screen();
    screen.bringWindowToTop(show.hWnd());
    screen.setForegroundWindow(show.hWnd());
    // Undoes the disabling from an earlier switch; without it a form would come back through Back
    // or Next unable to take input.
    show.setEnabled(true);
    show.setVisible(true);
    show.show();
}

void KITRUN1::ConfirmExit()
{
    // In Windows message box terms 260 is 4 + 256, Yes and No buttons with No as the default, and
    // 6 is the answer Yes. Any other answer leaves the launcher running.
    if (m_app.msgBox(exitQuestion1 + "\n" + exitQuestion2, 260, "") == 6)
        EndProgram();
}

void KITRUN1::EndProgram()
{
    // The declaration promises that control does not come back, and callers such as
    // ReadJapaneseText have no return of their own after it, so this call must not return.
    m_app.endProgram();
}
