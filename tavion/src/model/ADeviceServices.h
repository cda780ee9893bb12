// The few drawing operations that the object model needs of a device (colour, pen and fill
// samples, the grid and the margins of the special layers), the one figure it makes and reshapes
// itself (the substrate's page outline) and the outline queries of paths it snaps to. The figures layer,
// which has the devices and the paths, installs its implementation when the library is loaded; without one
// nothing is drawn or made.
#pragma once

#include "vxutil/AFRect.h"

class ABrush;
class AComposite;
class ADrawInfo;
class AColor;
class ADevice;
class AFPoint;
class AObList;
class AObject;
class APen;
class ASelection;
struct ARect;

class ADeviceServices
{
  public:
    ADeviceServices() = default;
    ADeviceServices(const ADeviceServices&) = delete;
    ADeviceServices& operator=(const ADeviceServices&) = delete;

    // The installed services, else the ones that draw nothing.
    static ADeviceServices& get();
    // Installs the figures layer's services; null goes back to drawing nothing.
    static void install(ADeviceServices* services);

    // Fills the area (the device's whole extent when area is null) with the colour, in one
    // drawing pass of its own. The device is not null.
    virtual void fill(ADevice* device, const AFRect* area, const AColor& color);
    // A pixel rectangle of the device in drawing units; empty without the device's screen info.
    virtual AFRect pixelRectToDrawing(const ADevice* device, const ARect& rect) const;
    // The device's whole extent in drawing units; empty without services.
    virtual AFRect deviceRect(const ADevice* device) const;

    // The closed page outline (0, 0), (0, h), (w, h), (w, 0), (0, 0) with copies of the pen and
    // fill (none for null); owned by the caller. Null without the figures layer.
    virtual AObject* newPagePath(APen* pen, const ABrush* brush, const AFPoint& size);
    // Gives an existing page outline the page size in place (same steps as newPagePath; pen, fill
    // and identity stay, nothing recorded), so that undo steps naming the path stay valid. 0 when
    // the object is not a path or without the figures layer.
    virtual int reshapePagePath(AObject* path, const AFPoint& size);
    // For a path: the point of its outline nearest p, when within tolerance (out := that point,
    // 1). 0 for any other object or without the figures layer.
    virtual int nearestOnOutline(AObject* path, const AFPoint& p, double tolerance, AFPoint& out);
    // For a path: one of its control points within tolerance of p (out := it, 1); else 0.
    virtual int nearestControlPoint(AObject* path, const AFPoint& p, double tolerance, AFPoint& out);
    // One drawing pass of dots at (x, y) for x from x0 while x < x1 in steps of dx, and y from
    // y0 while y < y1 in steps of dy. The device is not null and the steps are positive.
    virtual void drawDots(ADevice* device, APen* pen, ABrush* brush, double x0, double x1, double dx,
                          double y0, double y1, double dy);
    // The outline of the rectangle with the pen, no fill. The device is not null.
    virtual void drawRectangle(ADevice* device, const AFRect& rect, APen* pen);

    // Whether the object is a path, and whether it is a closed one.
    virtual bool isPath(const AObject* object) const;
    virtual bool isClosedPath(const AObject* object) const;
    // For a path with a pen of style below 5: appends the outline of its stroke, built with
    // tolerance tol, to out (owned by the caller) and returns 1; else 0.
    virtual int createStroke(AObject* path, double tol, AObList& out);
    // Whether a drawing pass is open on the device.
    virtual bool isStarted(ADevice* device) const;
    // Opens a drawing pass (ADevice::DrawStart with the same arguments); 0 without services.
    virtual int drawStart(ADevice* device, APen* pen, ABrush* brush, const AColor* penColor,
                          const AColor* brushColor, int push);

    // ---- effects and compounds
    // A new editable path made from a path (owned by the caller); null for any other object or
    // without the figures layer.
    virtual AObject* newEditPath(const AObject* path);
    // Merges the shapes of a compound (the children of `shapes`) with the geometry engine into
    // one clean compound drawn with pen and brush, appended to out. Returns the engine's answer:
    // above 0 when out received the merged shapes, else nothing was added (-1 without the
    // figures layer).
    virtual int mergeCompound(AComposite* shapes, APen* pen, ABrush* brush, AObList* out);
    // Draws a compound with its outlines merged into one even-odd figure (its children with
    // their outlines only, then the fill of the whole, then the pen). 1 without the figures layer.
    virtual int drawCompound(AComposite* compound, ADevice* device, ADrawInfo* info);
    // A new 24-bit bitmap (an ABitmap) of what draw(device, info) of the object or of the
    // selection paints over box at resolution pixels per inch, centred on box. Null without the
    // figures layer, without an active view or when the bitmap cannot be made; a cancel throws
    // AUserException.
    virtual AObject* rasterize(AObject* object, ASelection* selection, const AFRect& box, double resolution,
                               unsigned flags, int showProgress);

  protected:
    ~ADeviceServices() = default;
};
