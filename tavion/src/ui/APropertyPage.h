// A property page of the design core: the pages a tool lists for its readout and preference
// dialog. The tool that lists a page owns it.
#pragma once

#include "framework/CPropertySheet.h"

class APropertyPage : public CPropertyPage
{
  public:
    using CPropertyPage::CPropertyPage;
    ~APropertyPage() override = default;
};
