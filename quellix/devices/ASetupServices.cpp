/*
 * Keeps one process-wide services pointer, swapped atomically, and falls back to a do-nothing
 * object while it is null.
 */
#include "quellix/devices/ASetupServices.h"

#include <atomic>

namespace
{

// Answers "none" to everything: no broadcast, nothing saved, no jobs.
class ANoSetupServices : public ASetupServices
{
  public:
    void Broadcast(unsigned, uint32_t, uint32_t, int) override {}
    int SavePreferences() override { return 0; }
    uint16_t ServiceFlags() const override { return 0; }
    AString JobRootFolder() const override { return AString(); }
    int ScanPrintFile(AString&, uint8_t*) override { return 0; }
    int CountJobs(const AString&, int) override { return 0; }
    int JobClaimsFile(const AString&, const AString&) override { return 0; }
    // 0 and not kRefused, so the file stays pending instead of being dropped.
    int AddJob(const AString&, const AString&, const uint8_t*) override { return 0; }
};

ANoSetupServices g_none;
std::atomic<ASetupServices*> g_installed{nullptr};

} // namespace

void vxInstallSetupServices(ASetupServices* services)
{
    g_installed.store(services);
}

ASetupServices& vxSetupServices()
{
    // Read once, so the null test and the dereference use the same pointer even if another thread
    // uninstalls in between.
    ASetupServices* s = g_installed.load();
    return s ? *s : g_none;
}
