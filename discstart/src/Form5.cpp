/*
 * Runs the package form, where a package and its product language are picked and the installation
 * is started. KITRUN1 fills the lists and captions; the code here connects the controls to their
 * handlers. Install stores the selected package id, writes the settings, starts setup and ends the
 * launcher, in that order.
 */
#include "discstart/Form5.h"

#include "discstart/ADiscstartApp.h"
#include "discstart/Form1.h"
#include "discstart/KITRUN1.h"
#include "ui/forms/AFormError.h"
#include "ui/forms/AFormScreen.h"

Form5::Form5(ADiscstartApp& app, AFormScreen& screen) : AForm("Form5", screen), m_app(app)
{
    addControl(Picture1);
    addControl(Label1);
    addControl(Combo2);
    addControl(Label2);
    addControl(Combo1);
    addControl(Label3);
    addControl(Command1);
    addControl(Command2);
    addControl(Command3);
    Picture1.setPicture("discstart-logo");
    Command1.setCaption("Exit");
    Command2.setCaption("< Back");
    Command3.setCaption("Install");
    Combo1.onKeyPress([this](int& key) { Combo_KeyPress(key); });
    Combo2.onKeyPress([this](int& key) { Combo_KeyPress(key); });
    Command1.onClick([this] { Command1_Click(); });
    Command2.onClick([this] { Command2_Click(); });
    Command3.onClick([this] { Command3_Click(); });
}

void Form5::Command1_Click()
{
    m_app.kit().ConfirmExit();
}

void Form5::Command2_Click()
{
    m_app.kit().SwitchForm(m_app.form1(), *this);
}

void Form5::Combo_KeyPress(int& keyAscii)
{
    keyAscii = 0;
}

void Form5::Command3_Click()
{
    KITRUN1& kit = m_app.kit();
    screen().setMousePointer(AFormScreen::kHourglass);
    // If the selection cannot be read, chosenPackageId keeps its earlier value, which is 0 at
    // first.
    try {
        kit.chosenPackageId = static_cast<int16_t>(Combo2.itemData(Combo2.listIndex()));
    } catch (const AFormError&) {
    }
    // Comes before LaunchSetup so that the registry already holds the settings when setup starts.
    kit.WriteInstallSettings();
    LaunchSetup();
    hide();
    screen().setMousePointer(AFormScreen::kArrow);
    kit.EndProgram();
}

void Form5::LaunchSetup()
{
    KITRUN1& kit = m_app.kit();
    m_app.deleteFile(kit.windowsFolder + "Uninst.exe");
    m_app.startProgram(kit.startFolder + "INSTALL\\SETUP.EXE");
}
