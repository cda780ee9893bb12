/*
 * Publishes one provider pointer to all threads; the release store pairs with the acquire load, so
 * an asking thread also sees what was written before installation.
 */
#include "quellix/records/ARecordDefaults.h"

#include <atomic>

namespace
{
std::atomic<const ARecordDefaultsProvider*> gProvider{nullptr};
} // namespace

void vxInstallRecordDefaults(const ARecordDefaultsProvider* provider)
{
    gProvider.store(provider, std::memory_order_release);
}

std::optional<ARecordDefaults> vxRecordDefaults()
{
    // Loaded once, so a removal between test and call cannot make it null.
    const ARecordDefaultsProvider* provider = gProvider.load(std::memory_order_acquire);
    return provider ? provider->GetRecordDefaults() : std::nullopt;
}
