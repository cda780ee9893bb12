// Per-window input contexts: open status and composition window kept per window, none for a
// window that is gone.
#include "ui/window/WinImm.h"
#include "ui/window/WinWindow.h"

#include <gtest/gtest.h>

namespace
{

// Checks that input contexts belong to their windows: two windows made here get separate contexts,
// a change to one must not show in the other, and destroying a window must end its context.
HWND makeWindow(const char* name)
{
    WNDCLASS c{};
    c.lpfnWndProc = &::DefWindowProc;
    c.lpszClassName = "InputContextTestWindow";
    // Runs again for each window with the same class name; the result is ignored because
    // CreateWindowEx finds the class by name.
    RegisterClass(&c);
    return CreateWindowEx(0, "InputContextTestWindow", name, WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                          nullptr, nullptr, nullptr);
}

TEST(InputContext, EachWindowKeepsItsOpenStatusAndCompositionWindow)
{
    HWND a = makeWindow("a");
    HWND b = makeWindow("b");
    HIMC ca = ImmGetContext(a);
    HIMC cb = ImmGetContext(b);
    ASSERT_NE(ca, nullptr);
    ASSERT_NE(cb, nullptr);
    EXPECT_NE(ca, cb);
    EXPECT_FALSE(ImmGetOpenStatus(ca)); // contexts start closed
    EXPECT_TRUE(ImmSetOpenStatus(ca, TRUE));
    EXPECT_TRUE(ImmGetOpenStatus(ca));
    EXPECT_FALSE(ImmGetOpenStatus(cb));
    COMPOSITIONFORM form{CFS_POINT, {5, 6}, {0, 0, 0, 0}};
    EXPECT_TRUE(ImmSetCompositionWindow(ca, &form));
    COMPOSITIONFORM read{};
    EXPECT_TRUE(ImmGetCompositionWindow(ca, &read));
    EXPECT_EQ(read.dwStyle, CFS_POINT);
    EXPECT_EQ(read.ptCurrentPos.x, 5);
    // The structure still holds the first window's CFS_POINT, so reading CFS_DEFAULT shows that
    // this call filled it in.
    EXPECT_TRUE(ImmGetCompositionWindow(cb, &read));
    EXPECT_EQ(read.dwStyle, CFS_DEFAULT);
    EXPECT_TRUE(ImmReleaseContext(a, ca));
    EXPECT_FALSE(ImmReleaseContext(b, ca));

    // A destroyed window's context is gone; a new window starts afresh.
    DestroyWindow(a);
    // This context was left open above, so FALSE here comes from the window's destruction and not
    // from a closed status.
    EXPECT_FALSE(ImmGetOpenStatus(ca));
    EXPECT_FALSE(ImmSetOpenStatus(ca, TRUE));
    EXPECT_EQ(ImmGetContext(a), nullptr);
    EXPECT_EQ(ImmGetContext(nullptr), nullptr);
    HWND c = makeWindow("c");
    EXPECT_FALSE(ImmGetOpenStatus(ImmGetContext(c)));
    DestroyWindow(b);
    DestroyWindow(c);
}

} // namespace
