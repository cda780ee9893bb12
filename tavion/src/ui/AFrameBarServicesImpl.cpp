// The tool layer's bars for the application shell's frames: installed when the library is loaded.
#include "tavion/app/AFrameBarServices.h"
#include "tavion/ui/APCStatusBar.h"
#include "tavion/ui/ARulerBar.h"

#include <memory>

namespace
{

class AFrameBarServicesImpl : public AFrameBarServices
{
  public:
    APCStatusBar* createStatusBar(CFrameWnd* frame) override
    {
        auto bar = std::make_unique<APCStatusBar>();
        if (!bar->Create(frame))
            return nullptr; // the object's window, if any, goes with it
        return bar.release();
    }
    void destroyStatusBar(APCStatusBar* bar) override { delete bar; }

    ARulerBar* createRuler(CFrameWnd* frame, int horizontal, UINT id) override
    {
        std::unique_ptr<ARulerBar> ruler;
        if (horizontal)
            ruler = std::make_unique<AHorizontalRuler>();
        else
            ruler = std::make_unique<AVerticalRuler>();
        if (!ruler->create(frame, id))
            return nullptr;
        return ruler.release();
    }
    void destroyRuler(ARulerBar* ruler) override { delete ruler; }
};

AFrameBarServicesImpl s_services;

struct Installation {
    Installation() { AFrameBarServices::install(&s_services); }
    ~Installation() { AFrameBarServices::install(nullptr); }
} s_installation;

} // namespace
