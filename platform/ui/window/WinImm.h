// Input contexts of windows: the calls numeric fields make to switch a window's input method off
// while digits and unit letters are typed. Linux has no system input method interface of this
// kind, so the window layer keeps one context per window itself: its open status and its
// composition window. Desktop input methods are not switched by these calls.
//
// A context is named by the window it belongs to; it exists while the window does, starts closed
// with the default composition style, and goes away with the window.
#pragma once

#include "ui/window/WindowDefs.h"

struct AInputContextTag;
using HIMC = AInputContextTag*;

inline constexpr DWORD CFS_DEFAULT = 0x0000;
inline constexpr DWORD CFS_RECT = 0x0001;
inline constexpr DWORD CFS_POINT = 0x0002;
inline constexpr DWORD CFS_FORCE_POSITION = 0x0020;

struct COMPOSITIONFORM {
    DWORD dwStyle;
    POINT ptCurrentPos;
    RECT rcArea;
};

// The window's context, or null for a window that does not exist.
HIMC ImmGetContext(HWND window);
BOOL ImmReleaseContext(HWND window, HIMC context);
BOOL ImmGetOpenStatus(HIMC context);
BOOL ImmSetOpenStatus(HIMC context, BOOL open);
BOOL ImmGetCompositionWindow(HIMC context, COMPOSITIONFORM* form);
BOOL ImmSetCompositionWindow(HIMC context, const COMPOSITIONFORM* form);
