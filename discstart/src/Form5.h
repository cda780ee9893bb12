#pragma once

// The package form: the package list, the product language list, the texts of the chosen dialog
// language, and the exit, back and install buttons.

#include "ui/forms/AForm.h"
#include "ui/forms/AFormComboBox.h"

class ADiscstartApp;

class Form5 : public AForm
{
  public:
    Form5(ADiscstartApp& app, AFormScreen& screen);

    AFormComboBox Combo2{"Combo2"}; // packages; item data is the package id
    AFormComboBox Combo1{"Combo1"}; // product languages
    AFormPicture Picture1{"Picture1"};
    AFormLabel Label1{"Label1"};
    AFormLabel Label2{"Label2"};
    AFormLabel Label3{"Label3"};
    AFormButton Command1{"Command1"}; // exit, after a question
    AFormButton Command2{"Command2"}; // back
    AFormButton Command3{"Command3"}; // install

    void Command1_Click();
    void Command2_Click();
    void Command3_Click();
    void Combo_KeyPress(int& keyAscii);
    void LaunchSetup();

  private:
    ADiscstartApp& m_app;
};
