// A command's user-interface state as the tools see it: enabled, checked, radio and text, over
// the framework's CCmdUI (which may be absent: the tools are then only asked whether they would
// enable the command).
#pragma once

#include "vxutil/AString.h"

class CCmdUI;

class ACmdUI
{
  public:
    explicit ACmdUI(unsigned id) : m_id(id) {}
    explicit ACmdUI(CCmdUI* ui);
    ~ACmdUI()
    {
        if (m_ui)
            release();
    }
    ACmdUI(const ACmdUI&) = delete;
    ACmdUI& operator=(const ACmdUI&) = delete;

    void reset(CCmdUI* ui);
    int isEnabled() const { return m_enabled; }
    int isEnableSet() const { return m_enableSet; }
    unsigned getCmdID() const { return m_ui ? wrappedID() : m_id; }
    CCmdUI* getCmdUI() const { return m_ui; }

    void enable(int on)
    {
        m_enabled = on != 0 ? 1 : 0;
        m_enableSet = 1;
    }
    void setCheck(int check);
    void setRadio(int on);
    void hasSubMenu(int) {}
    // A menu item gets "&" + text, keeping the accelerator text after a tab of the old caption;
    // a sub-menu gets the text as it stands.
    void setText(const AString& text);

    // The caption setText gives an item whose caption was old: "&" + text (no "&" when text starts
    // with a double-byte lead byte), then the tab and accelerator text of old when it has one.
    static AString menuCaption(const AString& text, const AString& old);

  private:
    // What the destructor gives the wrapped element.
    void release();
    unsigned wrappedID() const;

    int m_enabled = 1;
    int m_enableSet = 0;
    unsigned m_id = 0;
    CCmdUI* m_ui = nullptr;
};
