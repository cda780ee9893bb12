/*
 * Shows and changes the fill or stroke of the selected objects from a property page. The tool
 * reads the selection afresh for each answer, so it holds no copy that could go stale; its own
 * state is just which of the two it serves. The page asks the tool for the text and the colour,
 * and when the picker announces a new item, it passes that to the tool and refreshes itself.
 */
#include "AStyleTools.h"

#include "ToolKit.h"
#include "tavion/app/ADocView.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/ABrushItem.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/AObject.h"
#include "tavion/model/APen.h"
#include "tavion/model/ASelection.h"
#include "tavion/ui/AComboButton.h"
#include "tavion/ui/APropertyPage.h"
#include "tavion/ui/ASelectionStyle.h"
#include "vxutil/AObList.h"

#include <cmath>
#include <cstdio>
#include <vector>

using namespace vexto_tools;

const AString ABrushTool::s_name("ABrushTool");
const AString APenTool::s_name("APenTool");

namespace
{
// The page's controls: the colour picker and the line describing the fill or stroke.
constexpr int kPickerControl = 2001;
constexpr int kDescriptionControl = 2002;

// The selected objects, in selection order.
std::vector<AObject*> selectedObjects()
{
    std::vector<AObject*> out;
    ASelection* selection = activeSelection();
    if (!selection)
        return out;
    AObList children;
    selection->getSelectedChildren(&children);
    for (POSITION pos = children.GetHeadPosition(); pos;)
        if (auto* object = dynamic_cast<AObject*>(children.GetNext(pos)))
            out.push_back(object);
    return out;
}

AColorItem* fillColor(const AObject* object)
{
    const ABrush* brush = object ? object->getBrush() : nullptr;
    // Only a solid brush item offers a colour item here; another kind of fill, or none, gives
    // null.
    auto* solid = brush ? dynamic_cast<ASolidBrushItem*>(brush->BrushItem()) : nullptr;
    return solid ? solid->ColorItem() : nullptr;
}

std::string colorName(const ABrush* brush, AColorItem* item)
{
    if (item && item->getItemName() && *item->getItemName())
        return item->getItemName();
    // Red is the lowest byte: 0x00FF8000 reads as (0 128 255). A fill that is not solid has no
    // item and also ends here, described by its brush's colour.
    const uint32_t rgb = brush ? brush->Color().getColorRef() : 0;
    char text[40];
    std::snprintf(text, sizeof text, "(%u %u %u)", rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
    return text;
}

// The fill or stroke of one object as the page's line says it.
std::string describeOne(const AObject* object, bool stroke)
{
    if (!stroke) {
        const ABrush* brush = object->getBrush();
        if (!brush || !brush->BrushItem())
            return "None";
        return colorName(brush, fillColor(object));
    }
    const APen* pen = object->getPen();
    if (!pen || !pen->getPenItem())
        return "None";
    std::string name;
    AColorItem* color = pen->ColorItem();
    if (color && color->getItemName() && *color->getItemName()) {
        name = color->getItemName();
    } else {
        const uint32_t rgb = pen->Color().getColorRef();
        char text[40];
        std::snprintf(text, sizeof text, "(%u %u %u)", rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
        name = text;
    }
    char width[40];
    // Inches to points, rounded to two decimals: a width of 0.0139 gives 1.0008, shown as 1 pt.
    // describe() compares this text, so widths that round alike do not count as mixed.
    std::snprintf(width, sizeof width, ", %g pt", std::round(pen->Width() * 72.0 * 100.0) / 100.0);
    return name + width;
}

// The page: the picker shows the colour the tool names and announces the one picked.
class AStylePage : public APropertyPage
{
  public:
    explicit AStylePage(AStyleTool* tool)
        : APropertyPage(tool, tool->GetCommandID() + 0x100u, 0, 0), m_style(tool),
          m_picker(CFBReferItemMgr::eColors)
    {
    }
    BOOL OnInitDialog() override
    {
        const BOOL result = APropertyPage::OnInitDialog();
        ACOMBOBUTTONLAYOUT layout;
        layout.flags = AComboButton::kHasArrow;
        m_picker.AttachButton(kPickerControl, this, &layout);
        return result;
    }
    void DoDataExchange(CDataExchange* dx) override
    {
        APropertyPage::DoDataExchange(dx);
        // Nothing is read back on a save, since WindowProc applies a picked colour at once.
        if (dx->m_bSaveAndValidate)
            return;
        SetDlgItemText(kDescriptionControl, m_style->describe().c_str());
        // The picker has no window until OnInitDialog attaches it, and an exchange can come
        // earlier.
        if (m_picker.m_hWnd)
            m_picker.setPreview();
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // lParam is the address of a pointer that the page fills; null there means no colour to
        // show.
        if (message == AComboButton::kMsgGetItem && LOWORD(wParam) == kPickerControl) {
            if (lParam)
                *reinterpret_cast<AReferItem**>(lParam) = m_style->shownColor();
            return 0;
        }
        if (message == AComboButton::kMsgItemChanged && LOWORD(wParam) == kPickerControl) {
            m_style->apply(reinterpret_cast<AReferItem*>(lParam));
            // The selection is read again after the change, so the line shows what the objects now
            // hold, even when apply changed nothing.
            UpdateData(FALSE);
            return 0;
        }
        return APropertyPage::WindowProc(message, wParam, lParam);
    }

  private:
    AStyleTool* m_style;
    AComboButton m_picker;
};
} // namespace

AStyleTool::AStyleTool(bool stroke) : m_stroke(stroke)
{
    SetCommandID(stroke ? kStrokeToolCommand : kFillToolCommand);
    SetMenuCaption(AString(stroke ? "Stroke" : "Fill"));
    // The page builds its ID from the tool's command ID, so SetCommandID must come first.
    addPage(new AStylePage(this), 0);
}

std::string AStyleTool::describe() const
{
    const std::vector<AObject*> objects = selectedObjects();
    if (objects.empty())
        return "No selection";
    const std::string first = describeOne(objects.front(), m_stroke);
    // Objects are compared by their texts: two unnamed fills with equal values match, while None
    // beside a coloured fill gives Mixed.
    for (const AObject* other : objects)
        if (describeOne(other, m_stroke) != first)
            return "Mixed";
    return first;
}

AColorItem* AStyleTool::shownColor() const
{
    const std::vector<AObject*> objects = selectedObjects();
    if (objects.empty())
        return nullptr;
    // The first object stands for the rest, so a colour can be shown while describe() says Mixed.
    if (!m_stroke)
        return fillColor(objects.front());
    const APen* pen = objects.front()->getPen();
    return pen && pen->getPenItem() ? pen->ColorItem() : nullptr;
}

bool AStyleTool::apply(AReferItem* item)
{
    return item && applyItemToSelection(activeView(), item, m_stroke) != 0;
}
