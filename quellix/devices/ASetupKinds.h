#pragma once

// The setup kinds the setup database makes by type: cutters (1), engravers (4), printers (2, and
// 19 for a printer that also cuts) and document printers (10). Each has a default constructor
// (used when the setup table is read) and one from a common record (the record copied in), and
// stores its records after the base part in the setup table.

#include "quellix/devices/ASetup.h"
#include "quellix/records/ACutterRec.h"
#include "quellix/records/ADocuPrinterRec.h"
#include "quellix/records/APrinterRec.h"

#include <array>

class ACutterSetup : public ASetup
{
  public:
    ACutterSetup();
    explicit ACutterSetup(const ASetupCommonRec& record);
    ~ACutterSetup() override;

    // Base part, then the cutter record.
    int vextoSerialize(AArchive& ar) override;
    int16_t OwnType(int16_t) const override { return ASetupCommonRec::kCutter; }
    ACutterRec* GetCutterRec() override { return &m_cutter; }
    int DoDriverOptionsDLG(int mode, int skip, HWND parent) override;
    using ASetup::DoDriverOptionsDLG;
    // Queues a size poll (ACutterPollSize.cpp): 1 when the poll-size manager took the request.
    int NewPollSize(unsigned jobId, CWnd* window, AClientSocket* socket, AConv* conv,
                    HDDEDATA__*** result) override;

  protected:
    ACutterRec m_cutter;
};

// One entry of an engraver's string table, copied field by field.
struct ASetupStringEntry {
    AString text1;
    AString text2;
    int32_t value1 = 0;
    int32_t value2 = 0;
    int32_t value3 = 0;
};
using ASetupStringTable = std::array<ASetupStringEntry, 11>;

class AEngraveSetup : public ASetup
{
  public:
    AEngraveSetup();
    explicit AEngraveSetup(const ASetupCommonRec& record);
    ~AEngraveSetup() override;

    // Base part, then the cutter record (the engraver values and the table are not stored).
    int vextoSerialize(AArchive& ar) override;
    int16_t OwnType(int16_t) const override { return ASetupCommonRec::kEngraver; }
    // The engraver's cutter record (it holds and stores one): its cut jobs go through it.
    ACutterRec* GetCutterRec() override { return &m_cutter; }
    int DoDriverOptionsDLG(int mode, int skip, HWND parent) override;
    using ASetup::DoDriverOptionsDLG;

    const ASetupStringTable& GetStringTable() const { return m_table; }

  protected:
    ACutterRec m_cutter;
    int32_t m_engraveValue1 = 0;
    int32_t m_engraveValue2 = 0;
    ASetupStringTable m_table;
};

class APrinterSetup : public ASetup
{
  public:
    APrinterSetup();
    explicit APrinterSetup(const ASetupCommonRec& record);
    ~APrinterSetup() override;

    // Base part, then the cutter record, then the printer record.
    int vextoSerialize(AArchive& ar) override;
    // A printer (2) or a printer that also cuts (19).
    int16_t OwnType(int16_t type) const override
    {
        return type == ASetupCommonRec::kPrinterCutter ? type : ASetupCommonRec::kPrinter;
    }
    ACutterRec* GetCutterRec() override { return &m_cutter; }

    APrinterRec& GetPrinterRec() { return m_printer; }

  protected:
    APrinterRec m_printer;
    ACutterRec m_cutter;
    AString m_unused;
};

class ADocuPrinterSetup : public APrinterSetup
{
  public:
    ADocuPrinterSetup();
    explicit ADocuPrinterSetup(const ASetupCommonRec& record);
    ~ADocuPrinterSetup() override;

    // The printer setup's part, then the document-printer record.
    int vextoSerialize(AArchive& ar) override;
    int16_t OwnType(int16_t) const override { return ASetupCommonRec::kDocuPrinter; }

    ADocuPrinterRec& GetDocuPrinterRec() { return m_docu; }

  protected:
    ADocuPrinterRec m_docu;
};

// A new setup of the kind the type names (1, 2, 4, 10, 19), from a record or (null) with the
// defaults; null for any other type.
ASetup* vxCreateSetupOfType(int16_t type, const ASetupCommonRec* record);
