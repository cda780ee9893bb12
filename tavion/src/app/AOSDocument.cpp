#include "tavion/app/AOSDocument.h"

#include "tavion/app/AApplication.h"
#include "tavion/app/ADocView.h"
#include "tavion/model/ABroadcastProtocol.h"

#include <algorithm>

AOSDocument::AOSDocument() = default;

AOSDocument::~AOSDocument()
{
    for (ADocView* view : m_views)
        view->detachDocument();
    m_views.clear();
    cleanup();
}

ADocView* AOSDocument::getDocView(int index) const
{
    return index >= 0 && index < static_cast<int>(m_views.size()) ? m_views[index] : nullptr;
}

void AOSDocument::addView(ADocView* view)
{
    if (view && std::find(m_views.begin(), m_views.end(), view) == m_views.end())
        m_views.push_back(view);
}

void AOSDocument::removeView(ADocView* view)
{
    m_views.erase(std::remove(m_views.begin(), m_views.end(), view), m_views.end());
}

long AOSDocument::broadcastMessage(unsigned channel, unsigned message, long data)
{
    if (channel >= kChannelObjectsRemoved && channel <= kChannelViewGeometry) {
        ADocViewHint hint{message, data};
        // A view may close itself while it is told: walk a copy.
        std::vector<ADocView*> views = m_views;
        for (ADocView* view : views)
            view->OnUpdate(nullptr, static_cast<long>(channel), &hint);
    }
    if (channel >= kChannelObjectsChanged && channel <= kChannelObjectsInserted) {
        if (AApplication* app = AApplication::getApp())
            app->broadcastMessage(channel, message, data);
    }
    return 0;
}
