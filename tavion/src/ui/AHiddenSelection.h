// Hides the selected objects while the document is drawn or searched without them; each object
// (the owner of a selected path point) gets its own visibility back on every exit, so an object
// that was hidden before stays hidden.
#pragma once

#include "tavion/model/AObject.h"
#include "tavion/model/AParent.h"
#include "tavion/model/ASelection.h"

#include <utility>
#include <vector>

class AHiddenSelection
{
  public:
    explicit AHiddenSelection(ASelection* selection)
    {
        if (!selection)
            return;
        for (long i = 1; i <= selection->getCount(); ++i) {
            AObject* target = selection->getSelectedChild(i);
            while (target && target->getObjectFlags(OF_PATH_POINT) && target->getParent())
                target = target->getParent();
            if (!target)
                continue;
            m_saved.emplace_back(target, target->getObjectFlags(OF_HIDDEN) != 0);
            target->setObjectFlags(OF_HIDDEN, 1);
        }
    }
    ~AHiddenSelection()
    {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it)
            it->first->setObjectFlags(OF_HIDDEN, it->second ? 1 : 0);
    }
    AHiddenSelection(const AHiddenSelection&) = delete;
    AHiddenSelection& operator=(const AHiddenSelection&) = delete;

  private:
    std::vector<std::pair<AObject*, bool>> m_saved;
};
