// The base of tools that create objects with a rubber band and hand a press on something already
// editable to a companion edit tool: the creation tool finds or makes its edit tool on its first
// start and, while the mouse is pressed over an object that the edit tool accepts, forwards the
// whole press-move-release sequence to it; otherwise it behaves as the rubber-band tool.
#pragma once

#include "tavion/ui/ARubberTool.h"

class ACreateTool : public ARubberTool
{
    VX_DECLARE_CLASSNAME(ACreateTool)
  public:
    // The message shown for a press on a locked or hidden current layer.
    static constexpr unsigned kLayerNotEditable = 2034;

    ACreateTool(unsigned editToolID, unsigned cursorID);
    ~ACreateTool() override = default;

    // The companion tool (owned by the tool engine), or null before the first start.
    ATool* getEditTool() const { return m_editTool; }
    unsigned getEditToolID() const { return m_editToolID; }
    int isEditing() const { return m_editing; }

    int vextoSerialize(AArchive& ar) override;
    unsigned short getCursorID(unsigned flags, const AFPoint& point) override;
    AFRect onFWDrawHandles(ADevice* device) override;
    int onFWToolStart() override;
    int onFWToolAbort() override;
    int onFWButtonDown(unsigned flags, const AFPoint& point) override;
    int onFWButtonUp(unsigned flags, const AFPoint& point) override;
    int onFWMouseMove(unsigned flags, const AFPoint& point) override;

    // A new instance of the edit tool; its command identifier is the one it is mapped under.
    virtual ATool* createEditTool() = 0;

  private:
    ATool* m_editTool = nullptr;
    unsigned m_editToolID = 0;
    unsigned m_cursorID = 0;
    int m_editing = 0;
};
