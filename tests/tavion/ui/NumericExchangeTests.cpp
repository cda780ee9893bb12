// The exported exchange routines on real (headless) edit controls: a field is written only when
// its text changes, a failing text or range fails the exchange with the framework's messages.
#include "framework/CDialog.h"
#include "linux/AScriptedAgent.h"
#include "tavion/ui/ANumericText.h"
#include "ui/controls/ControlDefs.h"
#include "ui/window/CWnd.h"
#include "ui/window/WinWindow.h"
#include "vxutil/AUnits.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

int g_changes = 0;

LRESULT parentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND && HIWORD(wParam) == EN_CHANGE)
        ++g_changes;
    return DefWindowProc(window, message, wParam, lParam);
}

class NumericExchange : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        AUnits::initialize();
        WNDCLASS c{};
        c.lpfnWndProc = &parentProc;
        c.lpszClassName = "NumericExchangeParent";
        RegisterClass(&c);
        m_parent = CreateWindowEx(0, "NumericExchangeParent", "fields", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200,
                                  nullptr, nullptr, nullptr, nullptr);
        m_edit =
            CreateWindowEx(0, WC_EDIT, "", WS_CHILD | WS_VISIBLE, 10, 10, 120, 20, m_parent,
                           reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(kField)), nullptr, nullptr);
        ASSERT_TRUE(m_dialog.Attach(m_parent));
        g_changes = 0;
    }
    void TearDown() override
    {
        m_dialog.Detach();
        DestroyWindow(m_parent);
    }
    std::string text() const
    {
        char buffer[300] = {};
        GetWindowText(m_edit, buffer, sizeof buffer);
        return buffer;
    }
    // Runs one exchange; false when it failed.
    template <class F> bool exchange(BOOL save, F&& body)
    {
        CDataExchange dx(&m_dialog, save);
        try {
            body(&dx);
        } catch (CUserException&) {
            return false;
        }
        return true;
    }

    static constexpr int kField = 1001;
    AScriptedAgent m_agent;
    AUserAgentScope m_scope{m_agent};
    HWND m_parent = nullptr;
    HWND m_edit = nullptr;
    CWnd m_dialog;
};

TEST_F(NumericExchange, LoadingWritesOnlyChangedTextsAndTheMarkerEmpties)
{
    double value = 2.0; // no document: inches, three digits
    EXPECT_TRUE(exchange(FALSE, [&](CDataExchange* dx) { DDX_Length_Double(dx, kField, value); }));
    EXPECT_EQ(text(), "2.000\"");
    EXPECT_EQ(g_changes, 1);
    EXPECT_TRUE(exchange(FALSE, [&](CDataExchange* dx) { DDX_Length_Double(dx, kField, value); }));
    EXPECT_EQ(g_changes, 1); // same text: the control is left alone
    double none = kNumNoValue;
    EXPECT_TRUE(exchange(FALSE, [&](CDataExchange* dx) { DDX_Length_Double(dx, kField, none); }));
    EXPECT_EQ(text(), "");
    // Saving an empty field keeps the marker and leaves the field empty.
    EXPECT_TRUE(exchange(TRUE, [&](CDataExchange* dx) { DDX_Length_Double(dx, kField, none); }));
    EXPECT_EQ(none, kNumNoValue);
    EXPECT_EQ(text(), "");
    // An empty field bound to 3.0 is refilled with 3.0.
    double three = 3.0;
    EXPECT_TRUE(exchange(TRUE, [&](CDataExchange* dx) { DDX_Length_Double(dx, kField, three); }));
    EXPECT_EQ(three, 3.0);
    EXPECT_EQ(text(), "3.000\"");
}

TEST_F(NumericExchange, SavingEvaluatesAndReformatsOrFails)
{
    double value = 0;
    SetWindowText(m_edit, "(1+1)*25.4mm");
    EXPECT_TRUE(exchange(TRUE, [&](CDataExchange* dx) { DDX_Length_Double(dx, kField, value); }));
    EXPECT_DOUBLE_EQ(value, 2.0);
    EXPECT_EQ(text(), "2.000\"");

    for (const char* bad : {"-abc", "12xyz", "1/0"}) {
        SetWindowText(m_edit, bad);
        EXPECT_FALSE(exchange(TRUE, [&](CDataExchange* dx) { DDX_Length_Double(dx, kField, value); })) << bad;
        EXPECT_DOUBLE_EQ(value, 2.0) << bad;
        EXPECT_EQ(text(), bad); // the field keeps what was typed, for correction
    }
    double pure = 1;
    SetWindowText(m_edit, "4mm");
    EXPECT_FALSE(exchange(TRUE, [&](CDataExchange* dx) { DDX_Pure_Double(dx, kField, pure); }));
    EXPECT_EQ(pure, 1);
    double percent = 10;
    SetWindowText(m_edit, "50%");
    EXPECT_TRUE(exchange(TRUE, [&](CDataExchange* dx) { DDX_Percentile_Double(dx, kField, percent); }));
    EXPECT_EQ(percent, 50);
    EXPECT_EQ(text(), "50.0%");
    EXPECT_TRUE(m_agent.prompts().empty()); // parse failures show no message of their own
}

TEST_F(NumericExchange, RangeFailuresShowTheBoundsOnlyWhenSaving)
{
    m_agent.answerMessageBox(IDOK);
    const double value = 1e16;
    EXPECT_FALSE(exchange(TRUE, [&](CDataExchange* dx) {
        dx->PrepareEditCtrl(kField);
        DDV_MinMax_Pure_Double(dx, value, 0, 1e15);
    }));
    ASSERT_EQ(m_agent.prompts().size(), 1u);
    EXPECT_NE(m_agent.prompts()[0].text.find("0.000"), std::string::npos) << m_agent.prompts()[0].text;
    EXPECT_NE(m_agent.prompts()[0].text.find("1e+15"), std::string::npos) << m_agent.prompts()[0].text;
    // A length of 5 inches over a maximum of 2 inches: bounds shown in the display unit (inches).
    m_agent.answerMessageBox(IDOK);
    EXPECT_FALSE(exchange(TRUE, [&](CDataExchange* dx) { DDV_MinMax_Length_Double(dx, 5.0, 0, 2); }));
    ASSERT_EQ(m_agent.prompts().size(), 2u);
    EXPECT_NE(m_agent.prompts()[1].text.find("2.000"), std::string::npos);
    // Loading never checks.
    EXPECT_TRUE(exchange(FALSE, [&](CDataExchange* dx) { DDV_MinMax_Length_Double(dx, 5.0, 0, 2); }));
    EXPECT_TRUE(exchange(TRUE, [&](CDataExchange* dx) { DDV_MinMax_Length_Double(dx, 1.0, 0, 2); }));
    EXPECT_EQ(m_agent.prompts().size(), 2u);
}

} // namespace
