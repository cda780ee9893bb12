/*
 * Fills a record's defaults from the core's current preferences, read afresh at each request;
 * vxInstallCoreRecordDefaults registers one static provider, and without preferences the answer is
 * nullopt, not a set of zeroed defaults.
 */
#include "quellix/engine/ACoreRecordDefaults.h"

#include "quellix/engine/AQuellixPrefFile.h"

std::optional<ARecordDefaults> ACoreRecordDefaults::GetRecordDefaults() const
{
    const auto prefs = GetCorePreferences();
    if (!prefs)
        return std::nullopt;
    ARecordDefaults defaults;
    defaults.ripFlags = prefs->defaultRipFlags;
    defaults.doneMode = prefs->defaultDoneMode;
    defaults.archiveFlags = prefs->archiveFlags;
    defaults.jobFolder = prefs->jobFolder;
    defaults.archiveFolder = prefs->archiveFolder;
    return defaults;
}

void vxInstallCoreRecordDefaults()
{
    static const ACoreRecordDefaults provider;
    vxInstallRecordDefaults(&provider);
}
