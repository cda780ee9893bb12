// The record defaults of the running core: read from the preferences of gCorePref at the moment a
// record asks, so a record made while no preferences object is the core's keeps its own defaults.
#pragma once

#include "quellix/records/ARecordDefaults.h"

class ACoreRecordDefaults : public ARecordDefaultsProvider
{
  public:
    std::optional<ARecordDefaults> GetRecordDefaults() const override;
};

// Installs the core's provider for the records (idempotent; the provider lives as long as the
// program). Called when a preferences object is made.
void vxInstallCoreRecordDefaults();
