#pragma once

// The setup kinds the setup database makes by type: cutters (1), engravers (4), printers (2, and
// 19 for a printer that also cuts) and document printers (10). Each has a default constructor
// (used when the setup table is read) and one from a common record (the record copied in), and
// stores its records after the base part in the setup table.

#include "production/ACSMRec.h"
#include "quellix/devices/ASetup.h"
#include "quellix/records/ACutterRec.h"
#include "quellix/records/ADocuPrinterRec.h"
#include "quellix/records/APrinterRec.h"

#include <array>

struct ACutterDriverRecord;

// A cutter. Made from a common record, it takes its device values from the device definition the
// record names (the cutter record: driver file name, option lists and texts, values). The device
// operations talk to the cutter through the driver library named by cutterText1 (in the program
// folder's "OutputDrivers"), on the caller's thread; while one runs the setup is busy (2), and on
// every way out it is active again (1), except while an interactive connection stays open.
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

    // 1 when the device has options to choose: its definition lists them, or its driver says it
    // has a dialog; 0 when the definition or the driver cannot be read.
    int CheckDriverOptionsDLG(int printing) override;
    // The driver's option dialog: `texts` holds two 256-byte texts, the lists are handed to the
    // driver and rebuilt from what it gives back (never more than it was handed). 1 when the
    // driver was called, and 1 at once (the host asked to bring its window up) while another
    // option dialog is open. Status, the dialog flag and the port are restored on every way out.
    int DoDriverOptionsDLG(int mode, char* texts, int flag, double width, double height, AStringArray& list1,
                           AStringArray& list2, HWND parent) override;
    // The dialog on the setup's own option texts and lists (0 when `skip` is set).
    int DoDriverOptionsDLG(int mode, int skip, HWND parent) override;
    // Shows a position on the cutter (a and b, c and d); 1 when the driver was called.
    int ShowMe(double a, double b, double c, double d) override;
    // Moves the head to (x, y) in an interactive connection, which stays open until a call with
    // `end` or a failing call; 1 when the driver was called.
    int Interactive(double x, double y, int end) override;
    // Asks the cutter for its media size; 1 when the driver answered with a size (positive and
    // finite; the shipped drivers answer in inches).
    int PollSize(double* width, double* height) override;
    // Queues a size poll (ACutterPollSize.cpp): 1 when the poll-size manager took the request.
    int NewPollSize(unsigned jobId, CWnd* window, AClientSocket* socket, AConv* conv,
                    HDDEDATA__*** result) override;

  protected:
    ACutterRec m_cutter;
};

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

    const ASetupStringTable& GetStringTable() const { return m_table; }
    int32_t GetEngraveValue1() const { return m_engraveValue1; }
    int32_t GetEngraveValue2() const { return m_engraveValue2; }
    const ACutterRec& GetEngraverCutterRec() const { return m_cutter; }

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

    // Printing: whether the driver library has an option dialog (its driver object's answer, else
    // its "HASCONFIGDIALOG" entry). Not printing: the cutting side's answer as a cutter setup
    // gives it, for a setup that cuts (type 19); 0 for the others.
    int CheckDriverOptionsDLG(int printing) override;
    // Runs the library's "_PRINTERCONTROL" for an active setup on a port other than 4 and 8.
    int SupportControlPanel() override;
    // Copies the driver library into the job folder and writes the printer definition file
    // "<library name up to its first dot>def" beside it (docs/production-core.md). 0 without
    // preferences, without a driver library or when the file cannot be written.
    int CreateDefFile() override;
    // Printing: the driver library's option dialog on `data`. Not printing: the cutter's option
    // dialog on two 256-byte texts and the lists, for a setup that cuts (0 for the others). One
    // dialog at a time across all setups: a second request brings the host up and answers 1.
    int DoDriverOptionsDLG(int request, char* data, int printing, double x, double y, AStringArray& list1,
                           AStringArray& list2, HWND parent) override;
    // Printing (or a setup that does not cut): the driver's dialog on the setup's option data.
    // Not printing on a print-and-cut setup: the cutter's dialog on its cutter record.
    int DoDriverOptionsDLG(int request, int printing, HWND parent) override;

    // The cutting side of a print-and-cut setup (type 19) as a cutter setup has it, on the
    // setup's cutter record; 0 for a setup that does not cut. An interactive connection holds the
    // setup active and busy (3); a size poll is busy without a notice and active again (1,
    // announced) at its end.
    int ShowMe(double a, double b, double c, double d) override;
    int Interactive(double x, double y, int end) override;
    int PollSize(double* width, double* height) override;
    int NewPollSize(unsigned jobId, CWnd* window, AClientSocket* socket, AConv* conv,
                    HDDEDATA__*** result) override;

    // 1 when an entry of the resolution list ("A" or "AxB") matches x and y within 0.1 dpi.
    int IsResolutionSupported(double x, double y) const;
    // The colour-mode flags of the device: 1 (device flag 0x1), 2 (0x10, light inks), 4 (0x8,
    // orange and green).
    int GetOptionFlags() const;

    APrinterRec& GetPrinterRec() { return m_printer; }

    // The output profile's descriptions, the model name and the resolutions into the driver's
    // option data (the first 256 bytes of driverOptions).
    void FillPrinterDataBlock();

  protected:
    // Fills the printer record from the device definition and the driver library.
    void BuildFromDefinition();
    // Whether the setup's type has the cutting bit (a print-and-cut setup).
    bool cuts() const;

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

// The cutting values of a device definition into a cutter record, as a cutter setup takes them
// (also the cutting side of a print-and-cut setup).
void vxApplyCutterDefinition(const ACSMRec& csm, ACutterRec& cutter);

// A new setup of the kind the type names (1, 2, 4, 10, 19), from a record or (null) with the
// defaults; null for any other type.
ASetup* vxCreateSetupOfType(int16_t type, const ASetupCommonRec* record);
