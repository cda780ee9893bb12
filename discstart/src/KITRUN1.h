#pragma once

// The launcher's shared module: the state every form reads (start, Windows and data folders, the
// Japanese name, the language index, the exit question, the package table, the chosen package)
// and the procedures the forms share (language and texts, the package scan, the install
// settings, switching forms, ending the program).
//
// Procedures skip failing file and registry steps and carry on with what they hold, as the
// launcher always has; only the messages named in each procedure reach the person at the disc.

#include "discstart/APackageRecord.h"

#include <cstdint>
#include <string>
#include <vector>

class ADiscstartApp;
class AForm;

class KITRUN1
{
  public:
    static constexpr int kMaxPackages = 1000;
    static constexpr int kTextBuffer = 64;

    explicit KITRUN1(ADiscstartApp& app);

    // --- state ---
    std::string startFolder;   // Windows-style, ends in a backslash
    std::string windowsFolder; // Windows-style, ends in a backslash
    std::string dataFolder;    // ".\discstart" once the folder check ran
    std::string japaneseName;
    int16_t languageIndex = 0;
    std::string exitQuestion1;
    std::string exitQuestion2;
    std::vector<APackageRecord> packages; // slot 0 unused; 1..packageCount (at most kMaxPackages)
    int16_t packageCount = 0;             // definition files processed
    int16_t chosenPackageId = 0;

    // --- languages and texts ---
    void ReadJapaneseText();
    void ChangeLanguage();
    void ReadFinalText(int16_t index);
    void LocalizeForms();
    std::string LanguageCodeToName(const std::string& code) const;
    std::string LanguageNameToFolder(const std::string& name) const;
    std::string LanguageIdToFolder(const std::string& name) const;

    // --- packages ---
    void ScanPackages();
    void ReadPackageDefinition(int index, std::string folder, const std::string& fileName);
    std::string GetPackageText(const std::string& key);
    int16_t GetPackageNumber(const std::string& key);
    std::string GetPackageListItem(const std::string& key, int32_t n);

    // --- install ---
    void WriteInstallSettings();

    // --- forms and program ---
    void SwitchForm(AForm& show, AForm& hide);
    void ConfirmExit();
    [[noreturn]] void EndProgram();

    // Base key of the install records, and the key of one package.
    static const char* const kBaseKey;
    std::string packageKey(int16_t id) const;

  private:
    void readList(const std::string& key, APackageList& list, const std::string& definition);

    ADiscstartApp& m_app;
};
