// What a drag over a view hands the tools: where the drop would land, in drawing units, and the
// buttons and keys held (MK_* bits).
#pragma once

#include "vxutil/AFPoint.h"

class ADragInfo
{
  public:
    ADragInfo() = default;
    ADragInfo(const AFPoint& position, unsigned keyState) : m_position(position), m_keyState(keyState) {}

    const AFPoint& getDropPosition() const { return m_position; }
    unsigned getKeyState() const { return m_keyState; }

  private:
    AFPoint m_position;
    unsigned m_keyState = 0;
};
