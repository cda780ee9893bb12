// The base of every interactive tool: identity (class name, command and invocation
// identifiers), behaviour flags and state, and the entry points through which the tool engine
// starts it and hands it commands.
#pragma once

#include "tavion/model/AListener.h"
#include "vxutil/AFPoint.h"
#include "vxutil/ARoot.h"

#include <cstdint>

class ATool : public ARoot, public AListener
{
    VX_DECLARE_CLASSNAME(ATool)
  public:
    enum TOOL_STATE : int { eActive = 1, eInactive = 2, eSuspended = 3, eEnding = 4 };
    // Behaviour bits of the flags word.
    enum TOOL_FLAGS : uint32_t {
        eRegular = 0x1,       // replaces the current tool
        eStackable = 0x2,     // interrupts the current tool, which resumes afterwards
        eHasHandles = 0x2000, // draws handles
    };

    ATool() = default;
    ~ATool() override = default;

    int getState() const { return m_state; }
    void setState(int state) { m_state = state; }
    uint16_t GetCommandID() const { return m_commandId; }
    uint16_t GetInvocationID() const { return m_invocationId; }
    void SetInvocationID(uint16_t id) { m_invocationId = id; }
    uint32_t getFlags() const { return m_flags; }

    // The tool starts with a point (may be null) and the data its invoker hands it.
    virtual int onFWToolStart(const AFPoint* point, void* data);
    // The tool ends (state inactive).
    virtual int onFWToolEnd();
    // A command offered to the active tool; non-zero when the tool took it.
    virtual int onFWLocalCommand(unsigned id);

    // Input from the view: the mouse flag word (0x1 button down, 0x2 Shift, 0x4 Ctrl, 0x8 moved
    // beyond the click threshold) and the point in drawing units; keys by KEY_CODE with a step;
    // characters as code points (or lead byte times 256 plus trail byte). Non-zero: handled.
    enum KEY_CODE : int {
        eKeyLeft = 0,
        eKeyUp = 1,
        eKeyRight = 2,
        eKeyDown = 3,
        eKeyPageUp = 4,
        eKeyPageDown = 5,
        eKeyEnd = 6,
        eKeyHome = 7,
        eKeyInsert = 8,
        eKeyDelete = 9,
        eKeyTab = 10,
        eKeyBackspace = 11,
    };
    virtual int onFWButtonDown(unsigned flags, const AFPoint& point);
    virtual int onFWButtonDblClk(unsigned flags, const AFPoint& point);
    virtual int onFWButtonTriClk(unsigned flags, const AFPoint& point);
    virtual int onFWButtonUp(unsigned flags, const AFPoint& point);
    virtual int onFWMouseMove(unsigned flags, const AFPoint& point);
    virtual int onFWKey(unsigned flags, KEY_CODE code, int step);
    virtual int onFWChar(unsigned flags, unsigned character);
    virtual int onFWToolAbort();

    // The last mouse event that went through an entry point, and the depth of open changes.
    static AFPoint m_LastMouseLoc;
    static unsigned m_LastMouseState;
    static int m_nPreChangeLevel;

    long listenMessage(unsigned channel, unsigned message, long param) override;

    // value divided by the conversion factor of the system unit (a negative unit divides by 1).
    static double getSystemUnits(double value);
    // With metric system units (3, 4 or 5): metricValue in the unit 4's factor; else as above.
    static double getSystemUnits(double value, double metricValue);

  protected:
    void SetCommandID(uint16_t id) { m_commandId = id; }

  private:
    int m_state = eInactive;
    uint16_t m_commandId = 0;
    uint16_t m_invocationId = 0;
    uint16_t m_iconId = 0;
    uint32_t m_flags = eRegular | eHasHandles;
};
