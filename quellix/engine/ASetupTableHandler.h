#pragma once

// The setup table inside the preferences file ("Setup Database/SetupTable"): written and read by
// a setup database, the running core's (gCoreSetupDB) unless another is given.
//
// Writing encodes the whole table in memory first and hands it to the stream as one block: the
// plain encoding writes value by value, and a stream written that way pays for every small write.

#include "quellix/engine/AQuellixPrefFile.h"

#include <cstdint>
#include <vector>

class ASetupDatabase;

class ASetupTableHandler : public APrefTableHandler
{
  public:
    // `database` null: the running core's setup database at the time of each call.
    explicit ASetupTableHandler(ASetupDatabase* database = nullptr) : m_database(database) {}

    void SetPrefMode(int mode) override;
    // Without a database an empty table is written.
    void StoreTable(AArchive& ar) override;
    // Without a database nothing is read. A damaged table keeps the setups read before the
    // damage; the user is told, and the failure goes on to the preferences file (which keeps the
    // file aside and writes a new one).
    void LoadTable(AArchive& ar) override;

  private:
    ASetupDatabase* database() const;

    ASetupDatabase* m_database;
};
