#include "quellix/devices/ASetupKinds.h"

#include "vxutil/AArchive.h"

// ---------------------------------------------------------------------------------------------
// Cutters

ACutterSetup::ACutterSetup()
{
    std::lock_guard<std::mutex> lock(m_recordLock);
    m_common.setupType = ASetupCommonRec::kCutter;
}

ACutterSetup::ACutterSetup(const ASetupCommonRec& record) : ACutterSetup()
{
    // The device definition fills the cutter record once its decoder is there; until then the
    // setup keeps the record defaults.
    adoptRecord(record);
}

ACutterSetup::~ACutterSetup() = default;

int ACutterSetup::vextoSerialize(AArchive& ar)
{
    ASetup::vextoSerialize(ar);
    if (ar.IsStoring())
        ar << m_cutter;
    else
        ar >> m_cutter;
    return 1;
}

int ACutterSetup::DoDriverOptionsDLG(int, int skip, HWND)
{
    return skip == 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Engravers

AEngraveSetup::AEngraveSetup()
{
    std::lock_guard<std::mutex> lock(m_recordLock);
    m_common.setupType = ASetupCommonRec::kEngraver;
}

AEngraveSetup::AEngraveSetup(const ASetupCommonRec& record) : AEngraveSetup()
{
    adoptRecord(record);
}

AEngraveSetup::~AEngraveSetup() = default;

int AEngraveSetup::vextoSerialize(AArchive& ar)
{
    ASetup::vextoSerialize(ar);
    if (ar.IsStoring())
        ar << m_cutter;
    else
        ar >> m_cutter;
    return 1;
}

int AEngraveSetup::DoDriverOptionsDLG(int, int skip, HWND)
{
    return skip == 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Printers

APrinterSetup::APrinterSetup()
{
    std::lock_guard<std::mutex> lock(m_recordLock);
    m_common.setupType = ASetupCommonRec::kPrinter;
}

APrinterSetup::APrinterSetup(const ASetupCommonRec& record) : APrinterSetup()
{
    adoptRecord(record);
}

APrinterSetup::~APrinterSetup() = default;

int APrinterSetup::vextoSerialize(AArchive& ar)
{
    ASetup::vextoSerialize(ar);
    if (ar.IsStoring())
        ar << m_cutter << m_printer;
    else
        ar >> m_cutter >> m_printer;
    return 1;
}

ADocuPrinterSetup::ADocuPrinterSetup()
{
    std::lock_guard<std::mutex> lock(m_recordLock);
    m_common.setupType = ASetupCommonRec::kDocuPrinter;
}

ADocuPrinterSetup::ADocuPrinterSetup(const ASetupCommonRec& record) : ADocuPrinterSetup()
{
    adoptRecord(record);
}

ADocuPrinterSetup::~ADocuPrinterSetup() = default;

int ADocuPrinterSetup::vextoSerialize(AArchive& ar)
{
    APrinterSetup::vextoSerialize(ar);
    if (ar.IsStoring())
        ar << m_docu;
    else
        ar >> m_docu;
    return 1;
}

// ---------------------------------------------------------------------------------------------

ASetup* vxCreateSetupOfType(int16_t type, const ASetupCommonRec* record)
{
    switch (type) {
    case ASetupCommonRec::kCutter:
        return record ? new ACutterSetup(*record) : new ACutterSetup();
    case ASetupCommonRec::kEngraver:
        return record ? new AEngraveSetup(*record) : new AEngraveSetup();
    case ASetupCommonRec::kPrinter:
    case ASetupCommonRec::kPrinterCutter:
        return record ? new APrinterSetup(*record) : new APrinterSetup();
    case ASetupCommonRec::kDocuPrinter:
        return record ? new ADocuPrinterSetup(*record) : new ADocuPrinterSetup();
    default:
        return nullptr;
    }
}
