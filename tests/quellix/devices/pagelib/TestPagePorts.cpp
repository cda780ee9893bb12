// A port library for the port page tests: one port kind (index 6, "PAGETEST:") that writes
// nothing, and one page (template 400 of its resources) that sets the setup's transfer block size.
// It counts its pages' removals so a test can see the manager reach the page.

#include "quellix/devices/APort.h"
#include "quellix/devices/APortPage.h"
#include "quellix/records/ASetupCommonRec.h"

namespace
{

constexpr unsigned kPageTestIndex = 6;

class APageTestPort : public APort
{
  public:
    APageTestPort(unsigned index, const char* name) : APort(index, name) {}
    void GetPortNames(AStringArray& names) override { names.Add(AString("PAGETEST:")); }
};

class APageTestPage : public APortPage
{
  public:
    explicit APageTestPage(ASetup* setup) : APortPage(setup, 400, nullptr) {}

    void DoDataExchange(CDataExchange* dx) override
    {
        APortPage::DoDataExchange(dx);
        DDX_Text(dx, 4001, m_blockSize);
        DDV_MinMaxInt(dx, m_blockSize, 256, 65536);
    }
    int doRemovePortPage() override { return 7; }
    int doApplyPortPage(ASetupCommonRec* record) override
    {
        if (!record)
            return 0;
        record->paraSize = m_blockSize;
        return 1;
    }

  private:
    int m_blockSize = 2048;
};

APort* createPort(unsigned index, const char* name)
{
    return index == kPageTestIndex ? new APageTestPort(index, name) : nullptr;
}

const APortDefinition kDefinitions[] = {
    {1, kPageTestIndex, &createPort},
    {0, 0, nullptr},
};

} // namespace

extern "C" __attribute__((visibility("default"))) const APortDefinition* st_GetPortDefinitionList()
{
    return kDefinitions;
}

extern "C" __attribute__((visibility("default"))) APort* st_CreateNewPortInstance(unsigned index,
                                                                                  const char* name)
{
    return createPort(index, name);
}

extern "C" __attribute__((visibility("default"))) APortPage* st_CreateNewPortPageInstance(unsigned index,
                                                                                          ASetup* setup)
{
    return index == kPageTestIndex ? new APageTestPage(setup) : nullptr;
}
