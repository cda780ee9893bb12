// What the object model and the figures built on it need of the editing tools: the tool engine
// of the current application and the tools' state. The tool layer installs its implementation
// when the library is loaded. Without one (or without an application or tool engine) there are
// no tools: null, 0, nothing done.
#pragma once

#include "vxutil/AFPoint.h"

class ADragInfo;
class ATool;

class AToolServices
{
  public:
    AToolServices() = default;
    AToolServices(const AToolServices&) = delete;
    AToolServices& operator=(const AToolServices&) = delete;

    // The installed services, else the ones that answer "none".
    static AToolServices& get();
    // Installs the tool layer's services; null goes back to "none". The caller keeps ownership.
    static void install(AToolServices* services);

    // The tool registered to edit objects of the class, or null.
    virtual ATool* getEditTool(const char* className) const;
    virtual ATool* getToolByName(const char* name) const;
    // The active tool, or null.
    virtual ATool* getActiveTool() const;
    // Invokes the tool (not null) with a point (may be null) and data. Returns 1, 0 without an engine.
    virtual int onToolCommand(ATool* tool, const AFPoint* point, void* data);
    // The tool's state word (not null).
    virtual int getState(const ATool* tool) const;
    // value divided by the conversion factor of the system unit; value without tools.
    virtual double getSystemUnits(double value) const;

    // ---- input a view hands to a tool (not null) through the tool's entry points; non-zero:
    // handled. Without tools nothing is handled.
    enum MouseEntry : int { eButtonDown, eButtonDblClk, eButtonTriClk, eButtonUp, eMouseMove };
    virtual int toolMouse(ATool* tool, MouseEntry entry, unsigned flags, const AFPoint& point);
    // `code` is the tool framework's key code (0 left ... 11 backspace).
    virtual int toolKey(ATool* tool, unsigned flags, int code, int step);
    virtual int toolChar(ATool* tool, unsigned flags, unsigned character);
    // Non-zero while the tool takes typed text (none without tools).
    virtual int toolTakesText(const ATool* tool) const;
    virtual int toolAbort(ATool* tool);
    // The tool's timer entry (the main frame's tool timer ran).
    virtual int toolTimer(ATool* tool);
    // The position of the last mouse event a tool was given, drawing units.
    virtual AFPoint getLastMouseLoc() const;
    // The depth of open changes of the tools (0: none).
    virtual int getPreChangeLevel() const;
    // A menu or accelerator command: the active tool, then the tool mapped to it. Non-zero: taken.
    virtual int onToolCommandId(unsigned id);
    // A notification about the tool mapped to `id` (codes from 0x1000, such as "the tool
    // finished"). Non-zero: taken.
    virtual int onToolNotify(unsigned id, int code);
    // The configuration's default tool becomes the current one, whatever the active tool is doing.
    virtual void switchToDefaultTool();
    // Suspends the current tool (suspendOnly) or ends it and the tool it stood in for.
    virtual void deactivateCurTool(int suspendOnly);

    // ---- drags over a view, handed to a tool (not null)
    // Non-zero when the tool takes drags of the clipboard format.
    virtual int toolCanHandleDrag(ATool* tool, unsigned format);
    // The tool the class registry names as the handler of drags of the format, or null.
    virtual ATool* getDragHandler(unsigned format) const;
    virtual int toolDragOver(ATool* tool, const ADragInfo& info);
    virtual int toolDrop(ATool* tool, const ADragInfo& info);
    // Sets or clears the tool's dragging flag.
    virtual void setToolDragging(ATool* tool, int on);
    virtual int isToolStackable(const ATool* tool) const;
    // The tool is finished (no next tool named): the engine goes back to the tool before it.
    virtual void toolNotifyEnd(ATool* tool);

  protected:
    ~AToolServices() = default;
};
