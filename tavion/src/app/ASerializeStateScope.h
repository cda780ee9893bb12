// Sets the application's serialise-progress state for a scope and puts the previous value back
// exactly when the scope ends (also through an exception). Without an application it does nothing.
#pragma once

#include "tavion/app/AApplication.h"

class ASerializeStateScope
{
  public:
    explicit ASerializeStateScope(int state) : m_app(AApplication::getApp())
    {
        if (m_app) {
            m_previous = m_app->getSerializeState();
            m_app->setSerializeState(state);
        }
    }
    ~ASerializeStateScope()
    {
        if (m_app)
            m_app->setSerializeState(m_previous);
    }
    ASerializeStateScope(const ASerializeStateScope&) = delete;
    ASerializeStateScope& operator=(const ASerializeStateScope&) = delete;

  private:
    AApplication* m_app;
    int m_previous = 0;
};
