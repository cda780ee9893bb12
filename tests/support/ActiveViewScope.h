// Makes a view the active one for as long as the object lives and then brings back the view that
// was active before: also when a test stops early on a failed assertion, so no later test starts
// with a view that points into a freed document.
#pragma once

#include "tavion/app/ADocView.h"

namespace vxtest
{

class ActiveViewScope
{
  public:
    explicit ActiveViewScope(ADocView* view) : m_previous(ADocView::GetActiveView())
    {
        ADocView::SetActiveView(view);
    }
    ~ActiveViewScope() { ADocView::SetActiveView(m_previous); }
    ActiveViewScope(const ActiveViewScope&) = delete;
    ActiveViewScope& operator=(const ActiveViewScope&) = delete;

  private:
    ADocView* m_previous;
};

} // namespace vxtest
