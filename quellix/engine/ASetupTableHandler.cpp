/*
 * Carries the setup table between a setup database and an archive. Both directions run through the
 * database's vextoSerialize: storing goes by way of a memory file and ends in a single Write,
 * loading reads straight from the archive given.
 */
#include "quellix/engine/ASetupTableHandler.h"

#include "quellix/devices/ASetupDatabase.h"
#include "ui/AMessageBox.h"
#include "vxutil/AArchive.h"
#include "vxutil/AException.h"
#include "vxutil/AMemFile.h"

#include <string>

ASetupDatabase* ASetupTableHandler::database() const
{
    return m_database ? m_database : gCoreSetupDB;
}

void ASetupTableHandler::SetPrefMode(int mode)
{
    if (ASetupDatabase* db = database())
        db->SetSetupInstallMode(mode);
}

void ASetupTableHandler::StoreTable(AArchive& ar)
{
    AMemFile memory(64 * 1024);
    {
        AArchive table(&memory, AArchive::store);
        if (ASetupDatabase* db = database())
            db->vextoSerialize(table);
        else
            ASetupDatabase().vextoSerialize(table);
        // What the archive still holds has to reach `memory` before Detach takes the bytes; the
        // inner block also ends the archive's life before that.
        table.Flush();
    }
    const std::vector<uint8_t> bytes = memory.Detach();
    ar.Write(bytes.data(), bytes.size());
}

void ASetupTableHandler::LoadTable(AArchive& ar)
{
    ASetupDatabase* db = database();
    if (!db)
        return;
    try {
        // Setups go straight into the live database, so GetCount in the handler counts what
        // arrived before the failure.
        db->vextoSerialize(ar);
    } catch (const AException& e) {
        AString detail;
        if (!e.GetErrorMessage(detail))
            detail = "the table ends early";
        const AString text = AString("The setup table of ") + AQuellixPrefFile::kFileName + " is damaged (" +
                             detail + "). The " + AString(std::to_string(db->GetCount())) +
                             " setups read before the damage are kept; the damaged file is kept aside.";
        vxMessageBox(text.c_str(), "Quellix", MB_OK | MB_ICONEXCLAMATION);
        throw;
    }
}
