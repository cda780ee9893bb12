// Numeric edits and spins driven through the input interface: the input method closed while a
// numeric edit has the focus, measurement and integer spins stepping their buddies within their
// ranges, and a press on a spin bracketing one change of its page's tool.
#include "tavion/ui/ANumEdit.h"
#include "tavion/ui/APropertyPage.h"
#include "tavion/ui/ASpinButtonCtrl.h"
#include "tavion/ui/ATool.h"
#include "ui/controls/ControlDefs.h"
#include "ui/window/WinImm.h"
#include "ui/window/WinInput.h"
#include "ui/window/WinWindow.h"
#include "vxutil/AUnits.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{

void pump()
{
    MSG message;
    while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessage(&message);
    }
}

class CountingTool : public ATool
{
  public:
    int opened = 0;
    int closed = 0;
    void preChangeObject(ETransType type, ADatabase* db) override
    {
        ++opened;
        ATool::preChangeObject(type, db);
    }
    void postChangeObject(const AString* name, TRANS_FLAG trans, REPEAT_FLAG repeat) override
    {
        ++closed;
        ATool::postChangeObject(name, trans, repeat);
    }
};

class NumericControls : public ::testing::Test
{
  protected:
    static constexpr int kEdit = 1001;
    static constexpr int kOther = 1002;
    static constexpr int kSpin = 1003;

    void SetUp() override
    {
        AUnits::initialize();
        AInput::reset();
        WNDCLASS c{};
        c.lpfnWndProc = &::DefWindowProc;
        c.lpszClassName = "NumericControlsPage";
        RegisterClass(&c);
        HWND top = CreateWindowEx(0, "NumericControlsPage", "page", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20,
                                  300, 200, nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(m_page.SubclassWindow(top));
        m_page.setTool(&m_tool);
        ASSERT_TRUE(m_edit.Create(WS_CHILD | WS_VISIBLE, RECT{10, 10, 110, 30}, &m_page, kEdit));
        ASSERT_TRUE(m_other.Create(WS_CHILD | WS_VISIBLE, RECT{10, 40, 110, 60}, &m_page, kOther));
        pump();
    }
    void TearDown() override
    {
        if (m_spin && m_spin->m_hWnd)
            m_spin->DestroyWindow();
        m_spin.reset();
        m_edit.DestroyWindow();
        m_other.DestroyWindow();
        m_page.DestroyWindow();
        pump();
        AInput::reset();
        EXPECT_EQ(ATool::getPreChangeLevel(), 0);
    }
    template <class Spin> Spin* makeSpin()
    {
        auto spin = std::make_unique<Spin>();
        EXPECT_TRUE(spin->Create(WS_CHILD | WS_VISIBLE, RECT{120, 10, 136, 40}, &m_page, kSpin));
        spin->SendMessage(UDM_SETBUDDY, reinterpret_cast<WPARAM>(m_edit.m_hWnd), 0);
        Spin* raw = spin.get();
        m_spin = std::move(spin);
        return raw;
    }
    std::string editText() const
    {
        char text[256] = {};
        GetWindowText(m_edit.m_hWnd, text, sizeof text);
        return text;
    }
    // A press on the upper (+1) or lower (-1) arrow; released unless `hold`.
    void clickSpin(int direction, bool hold = false)
    {
        POINT p{8, direction > 0 ? 5 : 25};
        ClientToScreen(m_spin->m_hWnd, &p);
        AInput::mouseDown(AInput::Button::left, p.x, p.y);
        pump();
        if (!hold) {
            AInput::mouseUp(AInput::Button::left, p.x, p.y);
            pump();
        }
    }
    void clickField(CWnd& field)
    {
        POINT p{5, 5};
        ClientToScreen(field.m_hWnd, &p);
        AInput::click(AInput::Button::left, p.x, p.y);
        pump();
    }

    CountingTool m_tool;
    APropertyPage m_page{nullptr, 1u, 0, 0};
    ANumEdit m_edit;
    ANumEdit m_other;
    std::unique_ptr<ASpinButtonCtrl> m_spin;
};

TEST_F(NumericControls, ANumericEditClosesTheInputMethodWhileFocusedAndReopensOnlyWhatItClosed)
{
    HIMC context = ImmGetContext(m_page.m_hWnd);
    ASSERT_NE(context, nullptr);
    ImmSetOpenStatus(context, TRUE);
    COMPOSITIONFORM form{CFS_POINT, {3, 4}, {0, 0, 0, 0}};
    ImmSetCompositionWindow(context, &form);
    clickField(m_edit);
    EXPECT_EQ(GetFocus(), m_edit.m_hWnd);
    EXPECT_FALSE(ImmGetOpenStatus(context));
    EXPECT_TRUE(ANumEdit::imeClosedHere());
    // From one numeric edit to the other: reopened on kill focus, closed again on set focus.
    clickField(m_other);
    EXPECT_EQ(GetFocus(), m_other.m_hWnd);
    EXPECT_FALSE(ImmGetOpenStatus(context));
    AInput::typeText(U"12mm");
    pump();
    char text[32] = {};
    GetWindowText(m_other.m_hWnd, text, sizeof text);
    EXPECT_STREQ(text, "12mm");
    // Leaving for a window that is no numeric edit reopens it with the default composition style.
    SetFocus(m_page.m_hWnd);
    EXPECT_TRUE(ImmGetOpenStatus(context));
    EXPECT_FALSE(ANumEdit::imeClosedHere());
    COMPOSITIONFORM read{};
    ImmGetCompositionWindow(context, &read);
    EXPECT_EQ(read.dwStyle, CFS_DEFAULT);

    // An input method already closed is never opened by these controls.
    ImmSetOpenStatus(context, FALSE);
    clickField(m_edit);
    SetFocus(m_page.m_hWnd);
    EXPECT_FALSE(ImmGetOpenStatus(context));
}

TEST_F(NumericControls, AMeasurementSpinStepsWithinItsRangeInTheUnitOfTheText)
{
    auto* spin = makeSpin<AFSpinButtonCtrl>();
    spin->fSetRange(0, 1.0); // inches
    spin->fSetInc(0.5);
    SetWindowText(m_edit.m_hWnd, "24.0mm");
    clickSpin(+1);
    EXPECT_EQ(editText(), "24.500mm"); // the increment is added in the unit of the text
    clickSpin(+1);
    EXPECT_EQ(editText(), "25.000mm");
    clickSpin(+1); // would pass 1 inch = 25.4 mm: clamped
    EXPECT_EQ(editText(), "25.400mm");
    // At its maximum a spin changes nothing, and opens no change it does not close.
    const int opened = m_tool.opened;
    clickSpin(+1);
    EXPECT_EQ(editText(), "25.400mm");
    EXPECT_EQ(m_tool.opened, opened + 1);
    EXPECT_EQ(m_tool.closed, m_tool.opened);
    // Without a unit the bounds are as stored.
    SetWindowText(m_edit.m_hWnd, "0.2");
    clickSpin(-1);
    EXPECT_EQ(editText(), "0.000");
    // Text that does not parse refuses the step and stays.
    SetWindowText(m_edit.m_hWnd, "abc");
    clickSpin(+1);
    EXPECT_EQ(editText(), "abc");
    double lo = -1, hi = -1, inc = -1;
    spin->fGetRange(lo, hi);
    spin->fGetInc(inc);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 1.0);
    EXPECT_EQ(inc, 0.5);
    int lower = -1, upper = -1;
    spin->SendMessage(UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lower), reinterpret_cast<LPARAM>(&upper));
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(upper, 100);
}

TEST_F(NumericControls, TheParseStepClampRoutine)
{
    AUnits::initialize();
    ASpinStep s = stepSpinValue("10cm", 1, 0.1, 0, 4); // 4 inches = 10.16 cm
    EXPECT_TRUE(s.parsed);
    EXPECT_TRUE(s.changed);
    EXPECT_DOUBLE_EQ(s.value, 10.1);
    EXPECT_EQ(formatSpinValue(s.value, s.unit), "10.100cm");
    s = stepSpinValue("10.16cm", 1, 0.1, 0, 4);
    EXPECT_FALSE(s.changed);
    s = stepSpinValue("12xyz", 1, 0.1, 0, 4);
    EXPECT_FALSE(s.parsed);
    s = stepSpinValue("1e308", 1, 1e308, -DBL_MAX, DBL_MAX);
    EXPECT_TRUE(s.parsed);
    EXPECT_EQ(s.value, DBL_MAX);
}

TEST_F(NumericControls, AnIntegerSpinStepsItsBuddyAndLetsTheLimitThrough)
{
    auto* spin = makeSpin<ASpinButtonCtrl>();
    spin->SendMessage(UDM_SETRANGE32, 0, 5);
    SetWindowText(m_edit.m_hWnd, "4");
    clickSpin(+1);
    EXPECT_EQ(editText(), "5");
    clickSpin(+1);
    EXPECT_EQ(editText(), "5");
    clickSpin(-1);
    EXPECT_EQ(editText(), "4");
    // The arrow keys on the focused spin step it too.
    SetFocus(spin->m_hWnd);
    AInput::keyDown(VK_DOWN);
    AInput::keyUp(VK_DOWN);
    pump();
    EXPECT_EQ(editText(), "3");
    // A huge text is read within the integer range.
    SetWindowText(m_edit.m_hWnd, "99999999999999999999");
    clickSpin(-1);
    EXPECT_EQ(editText(), "5");
}

TEST_F(NumericControls, APressIsOneChangeOfThePageToolAlsoWhenTheSpinDiesMidPress)
{
    auto* spin = makeSpin<AFSpinButtonCtrl>();
    spin->fSetRange(0, 10);
    SetWindowText(m_edit.m_hWnd, "1.0");
    EXPECT_EQ(spin->getTool(), &m_tool);
    clickSpin(+1);
    EXPECT_EQ(m_tool.opened, 1);
    EXPECT_EQ(m_tool.closed, 1);
    // A release without a press closes nothing.
    POINT p{8, 5};
    ClientToScreen(spin->m_hWnd, &p);
    AInput::mouseUp(AInput::Button::left, p.x, p.y);
    pump();
    EXPECT_EQ(m_tool.closed, 1);
    // Pressed, then destroyed: the change is closed once.
    clickSpin(+1, true);
    EXPECT_EQ(editText(), "1.200");
    EXPECT_EQ(m_tool.opened, 2);
    EXPECT_EQ(ATool::getPreChangeLevel(), 1);
    spin->DestroyWindow();
    pump();
    EXPECT_EQ(m_tool.closed, 2);
    EXPECT_EQ(ATool::getPreChangeLevel(), 0);
    AInput::mouseUp(AInput::Button::left, p.x, p.y);
    pump();
    EXPECT_EQ(m_tool.closed, 2);
    // With object changed cleared no change is bracketed.
    auto* quiet = makeSpin<AFSpinButtonCtrl>();
    quiet->fSetRange(0, 10);
    quiet->setObjectChanged(0);
    clickSpin(+1);
    EXPECT_EQ(m_tool.opened, 2);
    EXPECT_EQ(editText(), "1.300");
}

} // namespace
