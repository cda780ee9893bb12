// The document as the application framework sees it: the views that show it, its file path and
// modified flag, and the broadcast of its changes to the views and the application.
#pragma once

#include "tavion/app/ADocument.h"
#include "vxutil/AFilePath.h"

#include <vector>

class AOSDocument : public ADocument
{
  public:
    AOSDocument();
    ~AOSDocument() override;

    ADocView* getDocView(int index) const override;
    int getViewCount() const { return static_cast<int>(m_views.size()); }
    void addView(ADocView* view);
    void removeView(ADocView* view);

    const AFilePath& getFilePath() const { return m_path; }
    void setFilePath(const AFilePath& path) { m_path = path; }
    void setModifiedFlag(int modified) override { m_modified = modified; }
    int isModified() const { return m_modified; }

    // Channels 3 to 6 reach the views (no sending view, the channel as hint, message and data as
    // hint object); channel 2 and, besides the views, channels 3 and 4 go to the application's
    // broadcaster. Returns 0.
    long broadcastMessage(unsigned channel, unsigned message, long data) override;

  private:
    std::vector<ADocView*> m_views;
    AFilePath m_path;
    int m_modified = 0;
};
