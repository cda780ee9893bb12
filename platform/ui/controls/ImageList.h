// Image lists: images of one size kept side by side, each with a mask when the list has one
// (ILC_MASK), drawn onto device contexts.
//
// A list is addressed by a handle that is never reused, so a destroyed list's handle is refused.
// All functions are thread-safe.
#pragma once

#include "gdi/GdiTypes.h"
#include "ui/window/CGeometry.h"
#include "ui/window/WindowDefs.h"

class CBitmap;
class CDC;

struct HIMAGELIST__;
using HIMAGELIST = HIMAGELIST__*;

inline constexpr UINT ILC_MASK = 0x0001;
inline constexpr UINT ILC_COLOR = 0x0000;
inline constexpr UINT ILC_COLORDDB = 0x00FE;
inline constexpr UINT ILC_COLOR4 = 0x0004;
inline constexpr UINT ILC_COLOR8 = 0x0008;
inline constexpr UINT ILC_COLOR16 = 0x0010;
inline constexpr UINT ILC_COLOR24 = 0x0018;
inline constexpr UINT ILC_COLOR32 = 0x0020;

inline constexpr UINT ILD_NORMAL = 0x0000;
inline constexpr UINT ILD_TRANSPARENT = 0x0001;
inline constexpr UINT ILD_BLEND25 = 0x0002;
inline constexpr UINT ILD_FOCUS = ILD_BLEND25;
inline constexpr UINT ILD_BLEND50 = 0x0004;
inline constexpr UINT ILD_SELECTED = ILD_BLEND50;
inline constexpr UINT ILD_BLEND = ILD_BLEND50;
inline constexpr UINT ILD_MASK = 0x0010;

inline constexpr COLORREF CLR_NONE = 0xFFFFFFFF;
inline constexpr COLORREF CLR_DEFAULT = 0xFF000000;

// A list of `initial` places growing by `grow`; null for a size outside 1..1024.
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
BOOL ImageList_Destroy(HIMAGELIST list);
// -1 for a handle that is no list.
int ImageList_GetImageCount(HIMAGELIST list);
BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy);
// Adds the images of a strip (as many as fit its width; at least one), with a 1-bit mask (white:
// transparent) or none; the index of the first, or -1.
int ImageList_Add(HIMAGELIST list, const CBitmap* image, const CBitmap* mask);
// The same with the pixels of `maskColour` transparent.
int ImageList_AddMasked(HIMAGELIST list, const CBitmap* image, COLORREF maskColour);
// Adds an icon or cursor (the standard cursors by their handles): its image at the list's size.
int ImageList_AddIcon(HIMAGELIST list, HICON icon);
BOOL ImageList_Replace(HIMAGELIST list, int index, const CBitmap* image, const CBitmap* mask);
// Removes one image (-1: all).
BOOL ImageList_Remove(HIMAGELIST list, int index);
BOOL drawImage(HIMAGELIST list, int index, CDC* dc, int x, int y, UINT style);

class CImageList
{
  public:
    HIMAGELIST m_hImageList = nullptr;

    CImageList() = default;
    ~CImageList() { DeleteImageList(); }
    CImageList(const CImageList&) = delete;
    CImageList& operator=(const CImageList&) = delete;

    operator HIMAGELIST() const { return m_hImageList; }

    BOOL Create(int cx, int cy, UINT flags, int initial, int grow);
    BOOL DeleteImageList();
    int Add(const CBitmap* image, const CBitmap* mask) { return ImageList_Add(m_hImageList, image, mask); }
    int Add(const CBitmap* image, COLORREF maskColour)
    {
        return ImageList_AddMasked(m_hImageList, image, maskColour);
    }
    int Add(HICON icon) { return ImageList_AddIcon(m_hImageList, icon); }
    BOOL Replace(int index, const CBitmap* image, const CBitmap* mask)
    {
        return ImageList_Replace(m_hImageList, index, image, mask);
    }
    BOOL Remove(int index) { return ImageList_Remove(m_hImageList, index); }
    BOOL Draw(CDC* dc, int index, POINT point, UINT style)
    {
        return drawImage(m_hImageList, index, dc, point.x, point.y, style);
    }
};
