// The PostScript options dialog run modally under the scripted user agent: the presets show, the
// radio buttons enable and disable "Parse for display" unless it is locked, OK reads the choice
// back and Cancel leaves every preset as it was.
#include "linux/AScriptedAgent.h"
#include "support/AppHost.h"
#include "tavion/ui/APostScriptDialog.h"
#include "ui/controls/ControlDefs.h"
#include "ui/dialog/WinDialog.h"
#include "ui/window/ADisplay.h"
#include "ui/window/WinWindow.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using PostScriptDialog = vxtest::AppHost;

// Snapshot of the dialog's controls. The windows exist only while DoModal runs, so the scripts
// copy what they see into this and the tests compare it afterwards.
struct Shown {
    bool place = false, parse = false, displayEnabled = false, displayChecked = false;
};

Shown look(HWND d)
{
    Shown s;
    s.place = IsDlgButtonChecked(d, IDC_PS_PLACE) == BST_CHECKED;
    s.parse = IsDlgButtonChecked(d, IDC_PS_PARSE) == BST_CHECKED;
    // Enabled and checked are read separately because a disabled box can still hold its tick.
    s.displayEnabled = IsWindowEnabled(GetDlgItem(d, IDC_PS_PARSE_FOR_DISPLAY)) != 0;
    s.displayChecked = IsDlgButtonChecked(d, IDC_PS_PARSE_FOR_DISPLAY) == BST_CHECKED;
    return s;
}

void click(HWND d, int id)
{
    // SendMessage returns only after the click has been handled, so a look() right after it sees
    // the new state.
    SendMessage(GetDlgItem(d, id), BM_CLICK, 0, 0);
}

TEST_F(PostScriptDialog, TheChoiceEnablesTheDisplayOptionAndOkReadsItBack)
{
    AScriptedAgent agent;
    AUserAgentScope scope(agent);
    APostScriptDialog dialog;
    EXPECT_EQ(dialog.place, 1);
    EXPECT_EQ(dialog.parseForDisplay, 0);
    EXPECT_EQ(dialog.displayOptionLocked, 0);
    Shown first, afterParse, afterPlace;
    std::string caption;
    // The answer is queued before DoModal, which blocks until the script closes the dialog; the
    // script therefore has to end with a click on OK or Cancel.
    agent.answerDialog([&](HWND d) {
        char text[64] = {};
        GetWindowText(d, text, int(sizeof text));
        caption = text;
        first = look(d);
        EXPECT_EQ(WriteWindowPNG(d, VX_BINARY_DIR "/postscript-options.png"), 1);
        click(d, IDC_PS_PARSE);
        afterParse = look(d);
        click(d, IDC_PS_PLACE);
        afterPlace = look(d);
        // The box is ticked while "place" keeps it enabled; choosing "parse" then disables it with
        // the tick still on, which gives place 0 and parseForDisplay 1 after OK.
        click(d, IDC_PS_PARSE_FOR_DISPLAY);
        click(d, IDC_PS_PARSE);
        click(d, IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(caption, "PostScript Options");
    EXPECT_TRUE(first.place && !first.parse && first.displayEnabled && !first.displayChecked);
    EXPECT_TRUE(!afterParse.place && afterParse.parse && !afterParse.displayEnabled);
    EXPECT_TRUE(afterPlace.place && afterPlace.displayEnabled);
    EXPECT_EQ(dialog.place, 0) << "\"Parse file\" was the checked choice";
    EXPECT_EQ(dialog.parseForDisplay, 1) << "the box is exchanged even while disabled";
    EXPECT_EQ(agent.unscripted(), 0);
}

TEST_F(PostScriptDialog, ALockedOptionStaysDisabledAndIsStillExchanged)
{
    AScriptedAgent agent;
    AUserAgentScope scope(agent);
    APostScriptDialog dialog;
    dialog.displayOptionLocked = 1;
    dialog.parseForDisplay = 1;
    Shown first, afterPlace;
    agent.answerDialog([&](HWND d) {
        first = look(d);
        click(d, IDC_PS_PARSE);
        // Without the lock, going back to "place" would enable the box, as the test above shows;
        // here it has to stay disabled.
        click(d, IDC_PS_PLACE);
        afterPlace = look(d);
        click(d, IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(first.place && !first.displayEnabled && first.displayChecked);
    EXPECT_TRUE(afterPlace.place && !afterPlace.displayEnabled);
    EXPECT_EQ(dialog.place, 1);
    EXPECT_EQ(dialog.parseForDisplay, 1);
}

TEST_F(PostScriptDialog, CancelKeepsEveryPreset)
{
    AScriptedAgent agent;
    AUserAgentScope scope(agent);
    APostScriptDialog dialog;
    // Both presets are the opposite of the defaults, so the dialog opens on "parse" with a ticked
    // but disabled box.
    dialog.place = 0;
    dialog.parseForDisplay = 1;
    Shown first;
    agent.answerDialog([&](HWND d) {
        first = look(d);
        // "Place" comes first because it enables the box for the next click. Both controls then
        // differ from their presets when Cancel is pressed.
        click(d, IDC_PS_PLACE);
        click(d, IDC_PS_PARSE_FOR_DISPLAY);
        click(d, IDCANCEL);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_TRUE(!first.place && first.parse && !first.displayEnabled && first.displayChecked);
    EXPECT_EQ(dialog.place, 0);
    EXPECT_EQ(dialog.parseForDisplay, 1);
    EXPECT_EQ(dialog.displayOptionLocked, 0);
}

} // namespace
