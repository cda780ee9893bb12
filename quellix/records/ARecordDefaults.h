// The defaults a new record takes from the running core's preferences. The records cannot see the
// engine that keeps the preferences; the engine installs a provider instead (when it makes its
// preferences object), and a record asks the installed provider when it is constructed. With no
// provider installed, or one that has no preferences to give, a record keeps its own defaults.
#pragma once

#include "vxutil/AString.h"

#include <cstdint>
#include <optional>

struct ARecordDefaults {
    int16_t ripFlags = 0;     // the preferences' default RIP flags (a RIP option takes kRipFlagDefault)
    int16_t doneMode = 1;     // what happens to a job when it is done
    int16_t archiveFlags = 0; // added to the done mode when it archives (kDoneModeArchive)
    AString jobFolder;
    AString archiveFolder;
};

class ARecordDefaultsProvider
{
  public:
    virtual ~ARecordDefaultsProvider() = default;
    // The defaults in force now, or nothing when there are no preferences. Called on any thread.
    virtual std::optional<ARecordDefaults> GetRecordDefaults() const = 0;
};

// Installs the provider the records ask (not owned; it must outlive every record construction
// that may ask it; null removes it).
void vxInstallRecordDefaults(const ARecordDefaultsProvider* provider);
// The defaults of the installed provider, or nothing without one.
std::optional<ARecordDefaults> vxRecordDefaults();
