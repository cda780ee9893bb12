// The figures layer's side of the object model's device services: installed when the library is
// loaded.
#include "tavion/model/ADeviceServices.h"

#include "tavion/figures/ABitmap.h"
#include "tavion/figures/ACompositeDraw.h"
#include "tavion/figures/ADevice.h"
#include "tavion/figures/AEditPath.h"
#include "tavion/figures/APath.h"
#include "tavion/figures/ARasterize.h"
#include "tavion/figures/AScreenInfo.h"
#include "tavion/figures/TOF_Convert.h"
#include "tavion/model/AEffect.h"
#include "tavion/model/APen.h"
#include "tevral/TOF_ROOT.h"
#include "vxutil/AObList.h"

namespace
{

// Holds no data of its own. Callers pass plain AObject pointers, so the path methods narrow them
// with dynamic_cast and answer 0 or null for an object that is not a path.
class FiguresDeviceServices final : public ADeviceServices
{
  public:
    void fill(ADevice* device, const AFRect* area, const AColor& color) override
    {
        // The casts pick the DrawStart overload that takes colours, which a bare nullptr would
        // leave undecided. The colour itself goes to Fill below.
        device->DrawStart(static_cast<const AColor*>(nullptr), static_cast<const AColor*>(nullptr));
        if (area)
            device->Fill(*area, color);
        else
            device->Fill(color);
        device->DrawEnd(nullptr);
    }
    AFRect pixelRectToDrawing(const ADevice* device, const ARect& rect) const override
    {
        AFRect out;
        // Without a device or its screen info the default rectangle is returned unchanged.
        if (device && device->ScreenInfo())
            device->ScreenInfo()->screenToDrawing(&rect, &out);
        return out;
    }
    AObject* newPagePath(APen* pen, const ABrush* brush, const AFPoint& size) override
    {
        // The outline runs (0,0), (0,h), (w,h), (w,0) and back to (0,0), so it has four segments.
        // reshapePagePath rebuilds the same order and checks for the same four.
        auto* path = new APath(pen, brush, AFPoint(0, 0));
        path->appendLine(AFPoint(0, size.y));
        path->appendLine(AFPoint(size.x, size.y));
        path->appendLine(AFPoint(size.x, 0));
        path->appendLine(AFPoint(0, 0));
        return path;
    }
    int reshapePagePath(AObject* object, const AFPoint& size) override
    {
        auto* path = dynamic_cast<APath*>(object);
        if (!path)
            return 0;
        // Segments are dropped from the end, and truncate must report one fewer each time: with
        // four segments the replies have to be 3, 2, 1, 0. Any other reply ends the reshaping with
        // 0.
        for (unsigned n = path->getSegmentCount(); n > 0; --n)
            if (path->truncate() != n - 1)
                return 0;
        path->setStartPoint(AFPoint(0, 0));
        const AFPoint corners[] = {{0, size.y}, {size.x, size.y}, {size.x, 0}, {0, 0}};
        for (const AFPoint& c : corners)
            path->appendLine(c);
        // Whatever was derived from the former outline has to be dropped once the new corners are
        // in.
        path->invalidateResult();
        return path->getSegmentCount() == 4 ? 1 : 0;
    }
    bool isPath(const AObject* object) const override
    {
        return dynamic_cast<const APath*>(object) != nullptr;
    }
    bool isClosedPath(const AObject* object) const override
    {
        auto* path = dynamic_cast<const APath*>(object);
        return path && path->isClosed();
    }
    int createStroke(AObject* object, double tol, AObList& out) override
    {
        auto* path = dynamic_cast<APath*>(object);
        APen* pen = path ? path->getPen() : nullptr;
        if (!pen || !pen->getPenItem() || pen->Style() >= 5)
            return 0;
        // The list may already hold objects, so success means that it grew: three entries before
        // and three after gives 0, three before and four after gives 1.
        const int before = out.GetCount();
        path->createStrokePath(pen, tol, 0, 1, out);
        return out.GetCount() > before ? 1 : 0;
    }
    bool isStarted(ADevice* device) const override { return device->IsStarted() != 0; }
    int drawStart(ADevice* device, APen* pen, ABrush* brush, const AColor* penColor, const AColor* brushColor,
                  int push) override
    {
        return device->DrawStart(pen, brush, penColor, brushColor, push);
    }
    int nearestOnOutline(AObject* object, const AFPoint& p, double tolerance, AFPoint& out) override
    {
        auto* path = dynamic_cast<APath*>(object);
        return path ? path->hitTestEdge(p, tolerance, nullptr, &out, nullptr) : 0;
    }
    int nearestControlPoint(AObject* object, const AFPoint& p, double tolerance, AFPoint& out) override
    {
        auto* path = dynamic_cast<APath*>(object);
        return path ? path->hitTestCtrlPt(p, tolerance, &out) : 0;
    }
    void drawDots(ADevice* device, APen* pen, ABrush* brush, double x0, double x1, double dx, double y0,
                  double y1, double dy) override
    {
        device->DrawStart(pen, brush, nullptr, 1);
        // Both ranges leave out their upper end: x0 = 0, x1 = 10, dx = 5 puts dots at 0 and 5 but
        // not at 10. dx and dy must be above zero for the loops to end.
        for (double x = x0; x < x1; x += dx)
            for (double y = y0; y < y1; y += dy)
                device->Point(AFPoint(x, y), 0, ADevice::eHandleCircle);
        device->DrawEnd(nullptr);
    }
    void drawRectangle(ADevice* device, const AFRect& rect, APen* pen) override
    {
        device->DrawRectangle(rect, pen);
    }
    AFRect deviceRect(const ADevice* device) const override { return device ? device->Rect() : AFRect(); }
    AObject* newEditPath(const AObject* object) override
    {
        auto* path = dynamic_cast<const APath*>(object);
        return path ? new AEditPath(*path) : nullptr;
    }
    int mergeCompound(AComposite* shapes, APen* pen, ABrush* brush, AObList* out) override
    {
        TOF_LegitimizeCompound action;
        AObList input;
        // The whole composite goes in as a single input object, and the list is only a wrapper
        // that lives for this call.
        input.AddTail(shapes);
        TOF_Input(&action, &input);
        const int r = action.doAction(nullptr);
        // Output is produced only for a positive result. Zero or a negative code goes back to the
        // caller as it is, with nothing added to out.
        if (r > 0)
            TOF_Output(&action, pen, brush, out, 1, 1, 0);
        return r;
    }
    int drawCompound(AComposite* compound, ADevice* device, ADrawInfo* info) override
    {
        return drawCompoundFilled(compound, device, info);
    }
    AObject* rasterize(AObject* object, ASelection* selection, const AFRect& box, double resolution,
                       unsigned flags, int showProgress) override
    {
        return ARasterize(object, selection, box, resolution, flags, showProgress);
    }
};

// Must stay declared above s_installation. Statics in one source file are built in order and
// destroyed in reverse, so the installed pointer is withdrawn before this object goes.
FiguresDeviceServices s_services;

// Ties the installed pointer to the lifetime of the library: the constructor sets it at load and
// the destructor clears it at unload.
struct Installation {
    Installation() { ADeviceServices::install(&s_services); }
    ~Installation() { ADeviceServices::install(nullptr); }
} s_installation;

} // namespace
