// The message box as a dialog: its layout follows the text and the style (icon beside the text,
// text wrapped at three fifths of the screen, the style's buttons centred below), and the dialog
// answers the button clicked, Enter with the default button, Escape and the close box with the
// Cancel button (OK for a box with OK alone; nothing for Yes/No). The screen agent shows it only on
// its display's thread, and an agent set by the program answers before it.
#include "linux/AScriptedAgent.h"
#include "ui/AMessageBox.h"
#include "ui/dialog/AMessageBoxDialog.h"
#include "ui/dialog/WinDialog.h"
#include "ui/display/AScreenAgent.h"
#include "ui/window/WinInput.h"
#include "ui/window/WinWindow.h"
#include "win/WinThread.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace
{

constexpr int kTextId = 0xFFFF;

std::vector<int> idsOf(const AMessageBoxLayout& layout)
{
    std::vector<int> ids;
    for (const AMessageBoxLayout::Button& b : layout.buttons)
        ids.push_back(b.id);
    return ids;
}

RECT clientRectOf(HWND dialog, HWND control)
{
    RECT r{};
    GetWindowRect(control, &r);
    POINT a{r.left, r.top}, b{r.right, r.bottom};
    ScreenToClient(dialog, &a);
    ScreenToClient(dialog, &b);
    return RECT{a.x, a.y, b.x, b.y};
}

bool sameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

void pressKey(UINT key)
{
    AInput::keyDown(key);
    AInput::keyUp(key);
}

void clickButton(HWND dialog, int id)
{
    RECT r{};
    GetWindowRect(GetDlgItem(dialog, id), &r);
    AInput::click(AInput::Button::left, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

LRESULT ownerProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProc(window, message, wParam, lParam);
}

class MessageBoxDialogTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        AInput::reset();
        WNDCLASS c{};
        c.lpfnWndProc = &ownerProcedure;
        c.lpszClassName = "MessageBoxOwner";
        RegisterClass(&c);
        m_owner = CreateWindowEx(0, "MessageBoxOwner", "Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100,
                                 500, 400, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_owner, nullptr);
        SetActiveWindow(m_owner);
    }
    void TearDown() override
    {
        DestroyWindow(m_owner);
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    HWND m_owner = nullptr;
    AScriptedAgent m_agent;
    AUserAgentScope m_scope{m_agent};
};

TEST_F(MessageBoxDialogTest, LayoutIsSizedToTheTextWithTheStylesButtons)
{
    const AMessageBoxLayout shortBox = layoutMessageBox("Saved.", "Vexto", MB_OK);
    const AMessageBoxLayout longerLine =
        layoutMessageBox("The drawing was saved in the folder of the last drawing.", "Vexto", MB_OK);
    EXPECT_EQ(idsOf(shortBox), std::vector<int>{IDOK});
    EXPECT_EQ(shortBox.defaultButton, IDOK);
    EXPECT_EQ(shortBox.escapeButton, IDOK);
    EXPECT_EQ(shortBox.caption, "Vexto");
    EXPECT_EQ(shortBox.icon.right, 0); // no icon asked
    EXPECT_GT(longerLine.text.right - longerLine.text.left, shortBox.text.right - shortBox.text.left);
    EXPECT_GT(longerLine.client.cx, shortBox.client.cx);
    EXPECT_EQ(longerLine.text.bottom - longerLine.text.top, shortBox.text.bottom - shortBox.text.top);

    // A long text wraps at three fifths of the screen and the box grows downwards.
    std::string paragraph;
    for (int i = 0; i < 40; ++i)
        paragraph += "several words of a long warning ";
    const AMessageBoxLayout tall = layoutMessageBox(paragraph, "Vexto", MB_ICONWARNING | MB_OKCANCEL);
    const int screen = GetSystemMetrics(SM_CXSCREEN);
    EXPECT_LE(tall.text.right - tall.text.left, screen * 3 / 5);
    EXPECT_GT(tall.text.bottom - tall.text.top, 4 * (shortBox.text.bottom - shortBox.text.top));
    EXPECT_LT(tall.client.cx, screen);
    // The icon stands left of the text; the buttons are below both, inside the box.
    EXPECT_EQ(tall.icon.right - tall.icon.left, 32);
    EXPECT_GT(tall.text.left, tall.icon.right);
    for (const AMessageBoxLayout& layout : {shortBox, tall})
        for (const AMessageBoxLayout::Button& b : layout.buttons) {
            EXPECT_GT(b.rect.top, layout.text.bottom);
            EXPECT_GT(b.rect.top, layout.icon.bottom);
            EXPECT_LT(b.rect.bottom, layout.client.cy);
        }

    // The style's buttons in order, one row, centred, apart; its default and Escape answers.
    struct Case {
        unsigned style;
        std::vector<int> ids;
        int defaultButton;
        int escape;
    };
    const std::vector<Case> cases = {
        {MB_OKCANCEL, {IDOK, IDCANCEL}, IDOK, IDCANCEL},
        {MB_YESNO | MB_ICONQUESTION, {IDYES, IDNO}, IDYES, 0},
        {MB_YESNOCANCEL | MB_DEFBUTTON2, {IDYES, IDNO, IDCANCEL}, IDNO, IDCANCEL},
        {MB_RETRYCANCEL | MB_ICONERROR, {IDRETRY, IDCANCEL}, IDRETRY, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, {IDABORT, IDRETRY, IDIGNORE}, IDIGNORE, 0},
        {MB_OK | MB_ICONINFORMATION | MB_DEFBUTTON2, {IDOK}, IDOK, IDOK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        const AMessageBoxLayout layout = layoutMessageBox("Go on?", "", c.style);
        EXPECT_EQ(layout.caption, "Error"); // a box without a caption
        EXPECT_EQ(idsOf(layout), c.ids);
        EXPECT_EQ(layout.defaultButton, c.defaultButton);
        EXPECT_EQ(layout.escapeButton, c.escape);
        const RECT& first = layout.buttons.front().rect;
        const RECT& last = layout.buttons.back().rect;
        EXPECT_NEAR(first.left, layout.client.cx - last.right, 1);
        for (std::size_t i = 1; i < layout.buttons.size(); ++i) {
            EXPECT_EQ(layout.buttons[i].rect.top, first.top);
            EXPECT_GT(layout.buttons[i].rect.left, layout.buttons[i - 1].rect.right);
        }
    }
}

TEST_F(MessageBoxDialogTest, TheDialogHasTheLayoutsControlsAndSize)
{
    const std::string text = "The file \"a & b.vxd\" was changed.\nSave the changes?";
    const unsigned style = MB_YESNOCANCEL | MB_ICONWARNING;
    const AMessageBoxLayout layout = layoutMessageBox(text, "Vexto", style);
    EXPECT_EQ(layout.text.bottom - layout.text.top > 20, true); // two lines
    HWND dialog = CreateMessageBoxDialog(m_owner, text, "Vexto", style);
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(IsWindowVisible(dialog));
    EXPECT_EQ(GetWindow(dialog, GW_OWNER), m_owner);
    char caption[64] = {};
    GetWindowText(dialog, caption, sizeof caption);
    EXPECT_STREQ(caption, "Vexto");
    RECT client{};
    GetClientRect(dialog, &client);
    EXPECT_EQ(client.right, layout.client.cx);
    EXPECT_EQ(client.bottom, layout.client.cy);
    EXPECT_EQ(GetDlgItemString(dialog, kTextId), text);
    EXPECT_TRUE(sameRect(clientRectOf(dialog, GetDlgItem(dialog, kTextId)), layout.text));
    for (const AMessageBoxLayout::Button& b : layout.buttons) {
        HWND button = GetDlgItem(dialog, b.id);
        ASSERT_NE(button, nullptr) << b.id;
        EXPECT_TRUE(sameRect(clientRectOf(dialog, button), b.rect)) << b.id;
        EXPECT_EQ(GetDlgItemString(dialog, b.id), AUserAgent::buttonName(b.id));
    }
    // Centred over its owner.
    RECT frame{}, owner{};
    GetWindowRect(dialog, &frame);
    GetWindowRect(m_owner, &owner);
    EXPECT_NEAR((frame.left + frame.right) / 2, (owner.left + owner.right) / 2, 1);
    EXPECT_NEAR((frame.top + frame.bottom) / 2, (owner.top + owner.bottom) / 2, 1);
    DestroyWindow(dialog);
}

TEST_F(MessageBoxDialogTest, ClicksEnterEscapeAndCloseAnswerAsTheStyleSays)
{
    // A click on No; the owner is disabled meanwhile; the default button has the focus.
    bool ownerDisabled = false;
    bool defaultFocused = false;
    m_agent.answerDialog([&](HWND d) {
        ownerDisabled = !IsWindowEnabled(m_owner);
        defaultFocused = GetFocus() == GetDlgItem(d, IDYES);
        clickButton(d, IDNO);
    });
    EXPECT_EQ(RunMessageBoxDialog(m_owner, "Save?", "Vexto", MB_YESNOCANCEL), IDNO);
    EXPECT_TRUE(ownerDisabled);
    EXPECT_TRUE(defaultFocused);
    EXPECT_TRUE(IsWindowEnabled(m_owner));

    // Enter: the default button.
    m_agent.answerDialog([](HWND) { pressKey(VK_RETURN); });
    EXPECT_EQ(RunMessageBoxDialog(m_owner, "Save?", "Vexto", MB_YESNOCANCEL | MB_DEFBUTTON2), IDNO);
    m_agent.answerDialog([](HWND) { pressKey(VK_RETURN); });
    EXPECT_EQ(RunMessageBoxDialog(m_owner, "Retry?", "Vexto", MB_RETRYCANCEL), IDRETRY);

    // Escape: Cancel, or OK in a box with OK alone.
    m_agent.answerDialog([](HWND) { pressKey(VK_ESCAPE); });
    EXPECT_EQ(RunMessageBoxDialog(m_owner, "Save?", "Vexto", MB_YESNOCANCEL), IDCANCEL);
    m_agent.answerDialog([](HWND) { pressKey(VK_ESCAPE); });
    EXPECT_EQ(RunMessageBoxDialog(m_owner, "Done.", "Vexto", MB_OK), IDOK);

    // A Yes/No box stays open under Escape and the close box until a button is pressed.
    bool openAfterEscape = false;
    bool openAfterClose = false;
    m_agent.answerDialog([](HWND) { pressKey(VK_ESCAPE); });
    m_agent.answerDialog([&](HWND d) {
        openAfterEscape = IsWindowVisible(d) != FALSE;
        SendMessage(d, WM_CLOSE, 0, 0);
    });
    m_agent.answerDialog([&](HWND d) {
        openAfterClose = IsWindowVisible(d) != FALSE;
        clickButton(d, IDYES);
    });
    EXPECT_EQ(RunMessageBoxDialog(m_owner, "Replace it?", "Vexto", MB_YESNO | MB_ICONQUESTION), IDYES);
    EXPECT_TRUE(openAfterEscape);
    EXPECT_TRUE(openAfterClose);
    EXPECT_EQ(m_agent.unscripted(), 0);
    EXPECT_EQ(m_agent.pendingAnswers(), 0u);
}

TEST_F(MessageBoxDialogTest, TheScreenAgentAnswersOnlyWhenNoAgentIsSetAndOnItsThread)
{
    AScreenAgent screen(GetCurrentThreadId());
    AUserAgent::setDisplayAgent(&screen);
    // The program's own agent answers first.
    m_agent.answerMessageBox(IDNO);
    EXPECT_EQ(vxMessageBox("Save?", "Vexto", MB_YESNO), IDNO);
    ASSERT_EQ(m_agent.prompts().size(), 1u);
    {
        AUserAgentScope none(screen); // stands for "no agent set": the display's agent is current
        AUserAgent::setCurrent(nullptr);
        EXPECT_EQ(&AUserAgent::current(), &screen);
        AUserAgent::setDisplayAgent(nullptr);
        EXPECT_NE(&AUserAgent::current(), &screen);
        AUserAgent::setDisplayAgent(&screen);
    }
    EXPECT_EQ(&AUserAgent::current(), &m_agent);

    // Asked on its own thread, the screen agent runs the dialog (a script clicks in it here).
    m_agent.answerDialog([](HWND d) { clickButton(d, IDNO); });
    EXPECT_EQ(screen.messageBox("Save?", "Vexto", MB_YESNOCANCEL), IDNO);
    // Asked from another thread, it takes the default answer without a dialog.
    AScreenAgent elsewhere(GetCurrentThreadId() + 1);
    EXPECT_EQ(elsewhere.messageBox("Save?", "Vexto", MB_YESNOCANCEL | MB_DEFBUTTON3), IDCANCEL);
    EXPECT_EQ(m_agent.prompts().size(), 2u); // the one dialog, no more
    AUserAgent::setDisplayAgent(nullptr);
    EXPECT_EQ(m_agent.unscripted(), 0);
}

// A line of text asked on the display's thread is a dialog captioned with the prompt, its edit
// holding the proposed text: OK gives what the person typed, Enter the text as it stands, Escape
// nothing. From another thread the proposed text is taken without a dialog.
TEST_F(MessageBoxDialogTest, TheScreenAgentAsksForALineOfTextInADialog)
{
    AScreenAgent screen(GetCurrentThreadId());
    struct Case {
        const char* name;
        std::function<void(HWND)> person;
        std::optional<std::string> answer;
    };
    constexpr int kEdit = 100;
    const Case cases[] = {
        {"typed and OK clicked",
         [](HWND d) {
             SetDlgItemText(d, kEdit, "Serif, Bold, 48");
             clickButton(d, IDOK);
         },
         std::string("Serif, Bold, 48")},
        {"Enter on the proposed text", [](HWND) { pressKey(VK_RETURN); }, std::string("Sans, Regular, 24")},
        {"Escape", [](HWND) { pressKey(VK_ESCAPE); }, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_agent.clear();
        std::string caption, shown;
        bool editFocused = false;
        m_agent.answerDialog([&](HWND d) {
            char text[128] = {};
            GetWindowText(d, text, sizeof text);
            caption = text;
            shown = GetDlgItemString(d, kEdit);
            editFocused = GetFocus() == GetDlgItem(d, kEdit);
            c.person(d);
        });
        EXPECT_EQ(screen.askText("Font, style and size", "Sans, Regular, 24"), c.answer);
        EXPECT_EQ(caption, "Font, style and size");
        EXPECT_EQ(shown, "Sans, Regular, 24");
        EXPECT_TRUE(editFocused);
        EXPECT_EQ(m_agent.pendingAnswers(), 0u);
        EXPECT_EQ(m_agent.unscripted(), 0);
    }
    AScreenAgent elsewhere(GetCurrentThreadId() + 1);
    m_agent.clear();
    EXPECT_EQ(elsewhere.askText("Font, style and size", "Sans, Regular, 24"),
              std::string("Sans, Regular, 24"));
    EXPECT_TRUE(m_agent.prompts().empty());
}

} // namespace
