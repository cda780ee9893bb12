#pragma once

// The start form: the dialog language list and the exit and next buttons. Its load procedure is
// the launcher's start-up sequence.

#include "ui/forms/AForm.h"
#include "ui/forms/AFormComboBox.h"

#include <string>

class ADiscstartApp;

class Form1 : public AForm
{
  public:
    Form1(ADiscstartApp& app, AFormScreen& screen);

    AFormComboBox Combo1{"Combo1"};
    AFormButton Command1{"Command1"}; // exit, without a question
    AFormButton Command2{"Command2"}; // next

    void Form_Load();
    void ChangeDefaultLangForm1andForm5();
    void Combo1_Click();
    void Combo1_KeyPress(int& keyAscii);
    void Command1_Click();
    void Command2_Click();

    void CheckDiscstartFolder();
    void ReadOptionsFile();
    void FillLanguageList(const std::string& letters);
    void DetectJapaneseIme();

    // The language letters of an options.txt line: the text after the first "=", blanks trimmed
    // (empty when the line has no "=").
    static std::string LanguageLetters(const std::string& line);

  private:
    ADiscstartApp& m_app;
};
