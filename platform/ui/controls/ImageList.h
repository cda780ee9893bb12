// Image lists: images of one size kept side by side, each with a mask when the list has one
// (ILC_MASK), drawn onto device contexts; and image-list dragging: one image (with a cursor image
// merged in) drawn over the screen at the pointer, above every window, while a drag runs.
//
// A list is addressed by a handle that is never reused, so a destroyed list's handle is refused.
// All functions are thread-safe. The drag image is one for the process; it is drawn by the
// window composition (composeWindow) over the top-level windows it covers.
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

// Dragging: BeginDrag takes image `index` as the drag image, its hot spot at (dx, dy);
// SetDragCursorImage merges an image (a cursor) into it, that image's hot spot on the drag hot
// spot. DragEnter shows it at (x, y) of `lock`'s window rectangle (the screen for null), DragMove
// moves it, DragShowNolock hides or shows it, DragLeave hides it and EndDrag ends the drag.
BOOL ImageList_BeginDrag(HIMAGELIST list, int index, int dxHotspot, int dyHotspot);
BOOL ImageList_SetDragCursorImage(HIMAGELIST list, int index, int dxHotspot, int dyHotspot);
BOOL ImageList_DragEnter(HWND lock, int x, int y);
BOOL ImageList_DragMove(int x, int y);
BOOL ImageList_DragShowNolock(BOOL show);
BOOL ImageList_DragLeave(HWND lock);
void ImageList_EndDrag();
// Where the drag image is: its hot spot in screen coordinates, whether it shows, its size.
struct ADragImageState {
    bool dragging = false;
    bool visible = false;
    POINT hotspotScreen{0, 0};
    POINT hotspot{0, 0};
    SIZE size{0, 0};
};
ADragImageState dragImageState();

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
    int GetImageCount() const { return ImageList_GetImageCount(m_hImageList); }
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

    BOOL BeginDrag(int index, CPoint hotspot)
    {
        return ImageList_BeginDrag(m_hImageList, index, hotspot.x, hotspot.y);
    }
    BOOL SetDragCursorImage(int index, CPoint hotspot)
    {
        return ImageList_SetDragCursorImage(m_hImageList, index, hotspot.x, hotspot.y);
    }
    static BOOL DragEnter(class CWnd* lock, CPoint point);
    static BOOL DragMove(CPoint point) { return ImageList_DragMove(point.x, point.y); }
    static BOOL DragShowNolock(BOOL show) { return ImageList_DragShowNolock(show); }
    static BOOL DragLeave(class CWnd* lock);
    static void EndDrag() { ImageList_EndDrag(); }
};
