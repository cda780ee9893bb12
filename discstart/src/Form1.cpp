/*
 * Runs the launcher's start-up sequence and the first form, where the dialog language is picked.
 * Form_Load fills the shared KITRUN1 state step by step, from the folders through the language
 * list to the package table, and then hands the screen to Form5. A click in the language list goes
 * to KITRUN1::ChangeLanguage, which reads the selected text back from this form. Next first
 * carries the chosen language over to the product list of Form5 and then swaps the forms.
 */
#include "discstart/Form1.h"

#include "discstart/ADiscstartApp.h"
#include "discstart/DiscText.h"
#include "discstart/DiskUtil.h"
#include "discstart/Form5.h"
#include "discstart/KITRUN1.h"
#include "discstart/RegistryUtil.h"
#include "ui/forms/AFormError.h"
#include "ui/forms/AFormTextFile.h"

Form1::Form1(ADiscstartApp& app, AFormScreen& screen) : AForm("Form1", screen), m_app(app)
{
    setCaption("CD Setup");
    addControl(Combo1);
    addControl(Command1);
    addControl(Command2);
    Command1.setCaption("Exit");
    Command2.setCaption("Next >");
    Combo1.onClick([this] { Combo1_Click(); });
    Combo1.onKeyPress([this](int& key) { Combo1_KeyPress(key); });
    Command1.onClick([this] { Command1_Click(); });
    Command2.onClick([this] { Command2_Click(); });
}

void Form1::Form_Load()
{
    KITRUN1& kit = m_app.kit();
    setVisible(false);

    kit.startFolder = m_app.currentDirectory();
    // A path such as D:\DISC has its colon at index 1, while a network path such as \\server\disc
    // does not. The size test comes first so that index 1 is not read in a shorter string.
    // EndProgram does not return, so the steps below run with a drive letter path only.
    if (kit.startFolder.size() < 2 || kit.startFolder[1] != ':') {
        m_app.msgBox("You are currently running from " + kit.startFolder + "\r" +
                         "Please map your network drive to an assigned letter and run Discstart.exe again.",
                     0, m_app.title());
        kit.EndProgram();
    }
    if (kit.startFolder.empty() || kit.startFolder.back() != '\\')
        kit.startFolder += '\\';

    kit.windowsFolder = DiskUtil::GetWindowsFolder();
    // The order counts from here on: this call sets dataFolder, which the next two put in front of
    // their file names, and ReadOptionsFile needs the Japanese name for its J entry.
    CheckDiscstartFolder();
    kit.ReadJapaneseText();
    ReadOptionsFile();
    DetectJapaneseIme();
    Combo1.setVisible(true);
    kit.ReadFinalText(kit.languageIndex);
    kit.ScanPackages();
    kit.SwitchForm(*this, m_app.form5());
}

void Form1::ChangeDefaultLangForm1andForm5()
{
    AFormComboBox& product = m_app.form5().Combo1;
    const std::string text = Combo1.text();
    // Entries are compared by exact text. A dialog language that the product list lacks leaves the
    // product selection as it was.
    for (int i = 0; i < product.listCount(); ++i)
        if (product.list(i) == text)
            product.setListIndex(i);
}

void Form1::Combo1_Click()
{
    m_app.kit().ChangeLanguage();
}

void Form1::Combo1_KeyPress(int& keyAscii)
{
    // A key code of 0 cancels the keystroke under the Visual Basic KeyPress convention, which
    // keeps typed characters out of the text that ChangeLanguage compares.
    keyAscii = 0;
}

void Form1::Command1_Click()
{
    m_app.kit().EndProgram();
}

void Form1::Command2_Click()
{
    ChangeDefaultLangForm1andForm5();
    m_app.kit().SwitchForm(m_app.form5(), *this);
}

void Form1::CheckDiscstartFolder()
{
    // Opening the file is only a probe; nothing is read. A failure shows a message and start-up
    // goes on, until ReadOptionsFile opens the same file and ends the program if that fails too.
    try {
        AFormTextFile file(m_app.hostPath(".\\discstart\\options.txt"));
    } catch (const AFormError& e) {
        m_app.msgBox("Please map network drive before running from Explorer.", 0, e.what());
    }
    m_app.kit().dataFolder = ".\\discstart";
}

std::string Form1::LanguageLetters(const std::string& line)
{
    std::size_t eq = line.find('=');
    if (eq == std::string::npos)
        return std::string();
    std::string letters = line.substr(eq + 1);
    // Blanks and tabs around the letters carry no meaning.
    std::size_t b = letters.find_first_not_of(" \t");
    if (b == std::string::npos)
        return std::string();
    std::size_t e = letters.find_last_not_of(" \t");
    // For "LANG = EGJ " the text after the "=" is " EGJ ", so b is 1, e is 3 and the three
    // characters "EGJ" are returned.
    return letters.substr(b, e - b + 1);
}

void Form1::ReadOptionsFile()
{
    KITRUN1& kit = m_app.kit();
    AFormTextFile file;
    try {
        file.open(m_app.hostPath(kit.dataFolder + "\\options.txt"));
    } catch (const AFormError& e) {
        m_app.msgBox("Unable to read " + kit.dataFolder + "\\" +
                         "options.txt:  Please map your network drive and try again.",
                     0, e.what());
        kit.EndProgram();
    }
    std::string letters;
    try {
        for (int line = 1; line <= 12; ++line)
            file.lineInput();
        letters = LanguageLetters(file.lineInput());
    } catch (const AFormError&) {
    }
    FillLanguageList(letters);
    // Needs the selection made by FillLanguageList, and sets the index that Form_Load later passes
    // to ReadFinalText.
    kit.ChangeLanguage();
    file.close();
}

void Form1::FillLanguageList(const std::string& letters)
{
    KITRUN1& kit = m_app.kit();
    for (std::size_t i = 0; i < letters.size(); ++i) {
        switch (letters[i]) {
        case 'E':
            Combo1.addItem("English");
            break;
        case 'G':
            Combo1.addItem("Deutsch");
            break;
        case 'F':
            Combo1.addItem("Français");
            break;
        case 'S':
            Combo1.addItem("Español");
            break;
        case 'I':
            Combo1.addItem("Italiano");
            break;
        case 'P':
            Combo1.addItem("Português");
            break;
        case 'D':
            Combo1.addItem("Nederlands");
            break;
        case 'J':
            Combo1.addItem(kit.japaneseName);
            break;
        case 'K':
            Combo1.addItem("Korean");
            break;
        case 'C':
            // C and H take a second letter, which is used up whatever it is: "ECSHN" gives
            // English, Chinese Simplified and Hungarian, while "CG" gives Chinese Traditional and
            // no Deutsch. The length test covers a C or H at the very end.
            ++i;
            Combo1.addItem(i < letters.size() && letters[i] == 'S' ? "Chinese Simplified"
                                                                   : "Chinese Traditional");
            break;
        case 'H':
            ++i;
            Combo1.addItem(i < letters.size() && letters[i] == 'N' ? "Hungarian" : "Hebrew");
            break;
        default:
            break;
        }
    }

    // The system name is English but the list shows most languages by their own names, so it is
    // translated before the search. A name without a branch, such as Chinese Traditional, is kept.
    std::string name = DiskUtil::GetOsLanguageName(m_app.userDefaultLangId());
    if (name == "German")
        name = "Deutsch";
    else if (name == "French")
        name = "Français";
    else if (name == "Spanish")
        name = "Español";
    else if (name == "Italian")
        name = "Italiano";
    else if (name == "Portuguese")
        name = "Português";
    else if (name == "Dutch")
        name = "Nederlands";
    else if (name == "Japanese")
        name = kit.japaneseName;

    // Saved before the list is searched, so the value names the system's language even when the
    // list does not offer it.
    RegistryUtil::SaveRegistryValue("Software\\Corvane\\Install", HKEY_CURRENT_USER, "LangUserOS", name,
                                    REG_SZ);

    // The first entry is the fallback; the loop below replaces it when the system's language is in
    // the list.
    if (Combo1.listCount() > 0)
        Combo1.setListIndex(0);
    for (int i = 0; i < Combo1.listCount(); ++i)
        if (Combo1.list(i) == name)
            Combo1.setListIndex(i);
}

void Form1::DetectJapaneseIme()
{
    KITRUN1& kit = m_app.kit();
    try {
        AFormTextFile file(m_app.hostPath(kit.windowsFolder + "msime95.ini"));
    } catch (const AFormError&) {
        return;
    }
    // Reached when msime95.ini could be opened in the Windows folder, whichever language is
    // selected in Combo1.
    kit.LocalizeForms();
}
