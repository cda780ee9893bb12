#include "tavion/app/ADocView.h"

#include "tavion/app/AOSDocument.h"
#include "tavion/figures/AOffscreenDevice.h"
#include "tavion/figures/AScreenInfo.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/ADrawInfo.h"
#include "tavion/model/ASelection.h"

namespace
{
ADocView* s_activeView = nullptr;
}

ADocView::ADocView(AOSDocument* document)
    : m_document(document), m_screenInfo(std::make_unique<AScreenInfo>()),
      m_drawInfo(std::make_unique<ADrawInfo>(ADrawInfo::kModeNormal, this, 0))
{
    if (m_document)
        m_document->addView(this);
}

ADocView::~ADocView()
{
    if (m_document)
        m_document->removeView(this);
    if (s_activeView == this)
        s_activeView = nullptr;
}

ADocView* ADocView::GetActiveView()
{
    return s_activeView;
}

void ADocView::SetActiveView(ADocView* view)
{
    s_activeView = view;
}

ADocument* ADocView::GetActiveDocument()
{
    return s_activeView ? s_activeView->getDocument() : nullptr;
}

ADocument* ADocView::getDocument() const
{
    return m_document;
}

void ADocView::detachDocument()
{
    m_document = nullptr;
    m_database = nullptr;
    if (m_selection)
        m_selection->setDatabase(nullptr);
}

void ADocView::setCurDatabase(ADatabase* database)
{
    m_database = database;
    if (m_selection)
        m_selection->setDatabase(getCurDatabase());
}

ASelection* ADocView::getSelection()
{
    if (!m_selection)
        m_selection = std::make_unique<ASelection>(getCurDatabase());
    else if (!m_selection->getDatabase())
        m_selection->setDatabase(getCurDatabase());
    return m_selection.get();
}

ADatabase* ADocView::getCurDatabase() const
{
    if (m_database)
        return m_database;
    return m_document ? m_document->getDatabase(0) : nullptr;
}

void ADocView::getViewRect(AFRect* rect) const
{
    if (rect)
        *rect = m_viewRect;
}

ADevice* ADocView::getDrawDevice()
{
    return new AScreenDevice(this);
}

void ADocView::releaseDrawDevice(ADevice* device)
{
    delete device;
}

void ADocView::OnUpdate(ADocView*, long, const ADocViewHint*) {}
