/*
 * Lets the user pick a file in a customised open dialog with a live preview and places its
 * contents on the current layer. onToolStart runs the dialog, then either imports at the page
 * centre or reads the file's box and lets it follow the mouse until a click, space or Enter calls
 * processFile. One filter index runs through it all: -3 cancelled, -2 all readable, -1 all files,
 * 0 and up a filter. The static dialog and preview procedures reach their tool through gMergeTool,
 * so it must be set while the dialog is open. At the end, other code's file requests are routed
 * through the same dialog.
 */
#include "tavion/ui/AMergeTool.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/ALayer.h"
#include "tavion/ui/ACreateTool.h"

#include "framework/CCommonDialogs.h"
#include "framework/CWinApp.h"
#include "gdi/CDC.h"
#include "tavion/app/AApplication.h"
#include "tavion/app/AConfig.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/ADocument.h"
#include "tavion/app/AFileChoice.h"
#include "tavion/app/AImportFilter.h"
#include "tavion/app/APreferenceManager.h"
#include "tavion/figures/ADevice.h"
#include "tavion/figures/AOffscreenDevice.h"
#include "tavion/figures/AScreenInfo.h"
#include "tavion/model/APen.h"
#include "tavion/model/ASelection.h"
#include "tavion/ui/AToolEngine.h"
#include "ui/controls/ControlDefs.h"
#include "ui/dialog/WinDialog.h"
#include "ui/window/WinWindow.h"
#include "vxutil/AArchive.h"
#include "vxutil/AFile.h"
#include "vxutil/AObList.h"
#include "vxutil/AStringTable.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <new>

VX_IMPLEMENT_PERSISTENT(AMergeTool)

namespace
{

constexpr unsigned IDS_ALL_READABLE = 2066;
constexpr unsigned IDS_IMPORT = 10262;
// The newline in this string separates description from patterns just as in entryOf's texts, so
// BuildFilterList can treat fixed and filter entries alike.
constexpr unsigned IDS_ALL_FILES = 10265;
constexpr unsigned IDS_NOT_SUPPORTED = 10266;
constexpr unsigned IDS_CANNOT_OPEN = 10267;
// openFile replaces the %s itself with the chosen filter's name; a text without %s is shown
// unchanged.
constexpr unsigned IDS_NOT_A_FILE = 11212;
const AStringTable s_mergeStrings("Tavion.merge", {{IDS_ALL_READABLE, "All Readable"},
                                                   {IDS_IMPORT, "Import..."},
                                                   {IDS_ALL_FILES, "All Files (*.*)\n*.*"},
                                                   {IDS_NOT_SUPPORTED, "File format is not supported"},
                                                   {IDS_CANNOT_OPEN, "Cannot open file"},
                                                   {IDS_NOT_A_FILE, "This is not a %s file."}});

constexpr uint16_t kMergeCommand = 51743;
constexpr uint16_t kMergeIcon = 18975;
// The box's outline: colour value 0xFF0000, hairline, style 2, cap 2, join 1, miter limit 4.
constexpr uint32_t kBoxColour = 0xFF0000;

// The dialog's flags: explorer style, template, hook, file and path must exist, no read-only box.
constexpr DWORD kOpenFlags = OFN_EXPLORER | OFN_ENABLETEMPLATE | OFN_ENABLEHOOK | OFN_FILEMUSTEXIST |
                             OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;

// A filter's entry text: its description, a newline, its patterns (a description that already
// carries them after a newline is taken as it is).
std::string entryOf(AImportFilter* filter)
{
    std::string text = filter->getFilterDescription().str();
    // BuildFilterList relies on the newline being there: it splits the entry at that point into
    // the two strings the dialog expects.
    if (text.find('\n') == std::string::npos)
        text += "\n" + std::string(filter->getFileExtensions().c_str());
    return text;
}

// The text after the first newline (the patterns), or empty.
std::string patternsOf(const std::string& entry)
{
    const auto newline = entry.find('\n');
    return newline == std::string::npos ? std::string() : entry.substr(newline + 1);
}

// The description up to its first newline.
std::string nameOf(const std::string& entry)
{
    return entry.substr(0, entry.find('\n'));
}

} // namespace

// The instance that hookProc, previewProc and the file choice below work with; it is not owned.
// Code that clears it first checks that it still points to the same tool, so that another tool's
// registration is not wiped.
AMergeTool* AMergeTool::gMergeTool = nullptr;

AMergeTool::AMergeTool()
{
    setRegular(1);
    setDirtySelection(1);
    setCreateObj(1);
    // There is no box to show until onToolStart has read one from a file, so handles start
    // switched off.
    setHasHandles(0);
    SetMenuCaption(AStringTable::getString(IDS_IMPORT));
    SetCommandID(kMergeCommand);
    SetIconID(kMergeIcon);
    // Preferences are read last, so that stored values are not overwritten by the settings above.
    if (APreferenceManager::s_pSelf)
        APreferenceManager::readPrefs(this);
}

// Stores or loads the tool's settings as tagged fields, with the base class in tag 0. The tag
// numbers are the stored format: renumbering them would load existing data into the wrong fields.
// The result reports the base class's success and not that of the fields here.
int AMergeTool::vextoSerialize(AArchive& ar)
{
    ar.TagStart();
    const int ok = ATool::vextoSerialize(ar.Tag(0));
    if (ar.IsStoring()) {
        ar.Tag(1) << int32_t(m_previewOn);
        ar.Tag(2) << int32_t(m_option);
        ar.Tag(3) << int32_t(m_filterIndex);
        ar.Tag(4) << m_lastFolder;
        ar.Tag(5) << int32_t(m_anchor);
    } else {
        // A field whose tag is absent keeps its present value, so data written without one of the
        // tags still loads.
        auto i32 = [&ar](uint8_t tag, int& field) {
            if (ar.GetTag(tag)) {
                int32_t value = field;
                ar.Tag(tag) >> value;
                field = value;
            }
        };
        i32(1, m_previewOn);
        i32(2, m_option);
        i32(3, m_filterIndex);
        if (ar.GetTag(4))
            ar.Tag(4) >> m_lastFolder;
        // The anchor is read into a local first because getDrawingPoint knows just 0 to 8. A
        // stored 12, for instance, is dropped and the present anchor stays.
        int anchor = m_anchor;
        i32(5, anchor);
        if (anchor >= 0 && anchor <= 8)
            m_anchor = anchor;
    }
    ar.TagEnd();
    return ok ? 1 : 0;
}

AMergeTool::~AMergeTool()
{
    releasePreview();
    if (gMergeTool == this)
        gMergeTool = nullptr;
}

// Builds the double-null-terminated list of description and pattern pairs that the open dialog
// takes. The caller owns the buffer and must free it with delete[]; DoGetFile holds it in a
// unique_ptr<char[]>.
char* AMergeTool::BuildFilterList()
{
    // "All Readable": every filter's patterns by priority, upper-cased, each once; kept below 256
    // characters by cutting back at the last ';'.
    std::string readable;
    for (int i = 0; AImportFilter* filter = AImportFilter::getFilterByPriority(i); ++i) {
        std::string patterns = patternsOf(entryOf(filter));
        std::transform(patterns.begin(), patterns.end(), patterns.begin(),
                       [](unsigned char c) { return char(std::toupper(c)); });
        if (patterns.empty() || readable.find(patterns) != std::string::npos)
            continue;
        // The length before this filter's patterns marks how far back cutting may go, so that what
        // earlier filters added stays intact.
        const size_t before = readable.size();
        if (!readable.empty())
            readable += ';';
        readable += patterns;
        // Suppose 250 characters are present and ";*.ABC;*.DE" is added, giving 261. The first cut
        // leaves 256, still too long; the second falls on the joining ';' at 250 and restores the
        // old list. The outer loop then goes on, so a later, shorter pattern may still fit.
        while (readable.size() >= 256) {
            // A list that cannot be cut below 256 at one of its own ';' is left out.
            const auto cut = readable.rfind(';');
            if (cut == std::string::npos || cut < before) {
                readable.resize(before);
                break;
            }
            readable.resize(cut);
        }
    }
    // This order defines the filter index used everywhere else. The dialog counts from 1, so "All
    // Readable" is 1, "All Files" is 2 and filter 0 is 3; subtracting 3 gives -2, -1 and 0.
    // Another fixed entry here would require changing each of those offsets.
    std::vector<std::string> entries;
    entries.push_back(AStringTable::getString(IDS_ALL_READABLE).str() + "\n" + readable);
    entries.push_back(AStringTable::getString(IDS_ALL_FILES).str());
    for (int i = 0; AImportFilter* filter = AImportFilter::getFilterByIndex(i); ++i)
        entries.push_back(entryOf(filter));

    std::string list;
    // The entry is taken by copy because its newline is overwritten. "All Files (*.*)\n*.*"
    // becomes the two null-terminated strings "All Files (*.*)" and "*.*".
    for (std::string entry : entries) {
        const auto newline = entry.find('\n');
        if (newline != std::string::npos)
            entry[newline] = '\0';
        else
            entry += '\0';
        list += entry;
        list += '\0';
    }
    // The extra null after the last pair tells the dialog that the list ends.
    list += '\0';
    // A buffer of whole kilobytes, as the dialog's list has always been handed over.
    const size_t size = (list.size() / 1024 + 1) * 1024;
    char* out = new char[size];
    std::memset(out, 0, size);
    std::memcpy(out, list.data(), list.size());
    return out;
}

// Shows the dialog and returns the filter index, or -3 when it is not confirmed, in which case
// path is left untouched. Both outcomes release the preview and remember the filter that was
// selected.
int AMergeTool::DoGetFile(AFilePath& path, AString title)
{
    // The dialog structure keeps bare pointers to the filter list, the initial folder and the
    // title, so these objects must live until DoModal has returned.
    std::unique_ptr<char[]> filters(BuildFilterList());
    CFileDialog dialog(TRUE, nullptr, nullptr, 6, nullptr, nullptr);
    dialog.m_ofn.lpstrFilter = filters.get();
    // Reverses the offset of 3: a remembered filter 0 selects entry 3. The lower bound of 1 turns
    // a remembered -3 into "All Readable".
    dialog.m_ofn.nFilterIndex = DWORD(std::max(1, m_filterIndex + 3));
    // The last folder when it still exists, else the folder of the given path.
    std::string initial;
    // With the error code, a folder that cannot be examined counts as not existing instead of
    // throwing.
    std::error_code ec;
    if (!m_lastFolder.IsEmpty() && std::filesystem::is_directory(m_lastFolder.hostPath(), ec))
        initial = m_lastFolder.str();
    else if (!path.IsEmpty())
        initial = std::filesystem::path(path.hostPath()).parent_path().string();
    dialog.m_ofn.lpstrInitialDir = initial.empty() ? nullptr : initial.c_str();
    dialog.m_ofn.lpstrTitle = title.c_str();
    dialog.m_ofn.lpTemplateName = MAKEINTRESOURCE(IDD_MERGE_FILE);
    dialog.m_ofn.lpfnHook = &AMergeTool::hookProc;
    dialog.m_ofn.Flags = kOpenFlags;

    AMergeTool* previous = gMergeTool;
    // hookProc is a static callback that runs inside DoModal and finds its tool here;
    // updatePreview needs m_openDialog in the same way for the selected filter.
    gMergeTool = this;
    m_openDialog = &dialog;
    const INT_PTR answer = dialog.DoModal();
    m_openDialog = nullptr;
    // A tool registered before the call comes back. Without one this tool stays registered, and
    // clearing it is left to the later steps or to the caller.
    gMergeTool = previous ? previous : this;
    releasePreview();
    m_filterIndex = int(dialog.m_ofn.nFilterIndex) - 3;
    if (answer != IDOK)
        return -3;
    const std::string chosen = dialog.GetPathName().str();
    path = AFilePath(chosen.c_str());
    // The last folder is the chosen path without its last component.
    const auto cut = chosen.find_last_of("\\/");
    m_lastFolder = AFilePath(cut == std::string::npos ? "" : chosen.substr(0, cut).c_str());
    return m_filterIndex;
}

int AMergeTool::promptForFile(AFilePath& path, AString title)
{
    gMergeTool = this;
    return DoGetFile(path, title);
}

AImportFilter* AMergeTool::GetFilter(AFilePath& path, int index)
{
    return GetFilterByNameAndIndex(path, index);
}

// Finds the filter for a file. A negative index, meaning one of the two general entries, decides
// by the file itself; otherwise the selected filter must exist and accept the file. Null means
// that nothing fits.
AImportFilter* AMergeTool::GetFilterByNameAndIndex(AFilePath& path, int index)
{
    if (index < 0)
        return AImportFilter::getFilterByType(path, 0);
    AImportFilter* filter = AImportFilter::getFilterByIndex(index);
    if (!filter)
        return nullptr;
    // This one class is taken on the user's choice alone, without asking whether it accepts the
    // file.
    if (filter->getClassName() == "APsImportFilter_PS" || filter->acceptsFile(path, 0))
        return filter;
    return nullptr;
}

// ---------------------------------------------------------------- placing

AFile* AMergeTool::openFile(AFilePath& path, AImportFilter*& filter, int index)
{
    filter = nullptr;
    // A cancelled dialog is no error, so it gets no message.
    if (index <= -3)
        return nullptr;
    filter = GetFilter(path, index);
    if (filter) {
        AFile* file = filter->openFile(path);
        if (!file) {
            AfxMessageBox(AStringTable::getString(IDS_CANNOT_OPEN).c_str(), MB_OK | MB_ICONEXCLAMATION);
            filter = nullptr;
        }
        return file;
    }
    if (index < 0) {
        AfxMessageBox(AStringTable::getString(IDS_NOT_SUPPORTED).c_str(), MB_OK | MB_ICONEXCLAMATION);
    } else {
        // The chosen filter's name: its description up to the blank before its last '('.
        AImportFilter* chosen = AImportFilter::getFilterByIndex(index);
        std::string name = chosen ? nameOf(chosen->getFilterDescription().str()) : std::string();
        // A description such as "EPS (*.eps)" has its '(' at position 4, so cutting to 3
        // characters also removes the blank and leaves "EPS".
        const auto open = name.rfind('(');
        if (open != std::string::npos && open > 0)
            name.resize(open - 1);
        const std::string format = AStringTable::getString(IDS_NOT_A_FILE).str();
        std::string text;
        if (const auto at = format.find("%s"); at != std::string::npos)
            text = format.substr(0, at) + name + format.substr(at + 2);
        else
            text = format;
        AfxMessageBox(text.c_str(), MB_OK | MB_ICONEXCLAMATION);
    }
    notifyEnd(nullptr);
    return nullptr;
}

// Imports the file with its box centred on the given point and returns the filter's result, or 0
// when the layer refuses or the file cannot be opened. Both AutoPlaceFile and onButtonUp end up
// here. The file is opened afresh, so it must still exist when the user clicks.
int AMergeTool::processFile(int index, AFilePath& path, const AFPoint& centre)
{
    // The file's objects land on the current layer: a layer the user locked refuses them as it
    // refuses a new figure, before the file is opened.
    if (ADocView* active = ADocView::GetActiveView()) {
        // Without a database or a current layer the placement is refused like a locked layer.
        // Without an active view this check is passed over.
        ADatabase* database = active->getCurDatabase();
        ALayer* layer = database ? database->getCurrentLayer() : nullptr;
        if (!layer || !layer->IsLayerEditable()) {
            AfxMessageBox(AStringTable::getString(ACreateTool::kLayerNotEditable).c_str(),
                          MB_OK | MB_TASKMODAL | MB_SETFOREGROUND);
            notifyEnd(nullptr);
            return 0;
        }
    }
    AImportFilter* filter = nullptr;
    std::unique_ptr<AFile> file(openFile(path, filter, index));
    if (!filter || !file)
        return 0;
    if (filter->hasPrefererences())
        filter->displayPreferenceDialog(file.get());
    // Linking needs both the filter's ability and the user's option; it is set before the import
    // so that it applies to this file.
    filter->setLinkFile(filter->canBeLinked() && m_option ? 1 : 0);
    ADocView* view = ADocView::GetActiveView();
    ADocument* document = view ? view->getDocument() : nullptr;
    // The contents are read for their box first (the filter keeps them pending), so that the import
    // centres them on the point whatever the filter's own reading does with it.
    if (document)
        filter->getBoundingBox(file.get());
    AObList list(10);
    const int result = filter->importFile(file.get(), centre, document, view, list);
    // The reader goes; the user's file stays where it is.
    file.reset();
    // The new objects replace the selection, but an import that delivers none leaves the old
    // selection as it was.
    if (!list.IsEmpty())
        if (ASelection* selection = view ? view->getSelection() : nullptr) {
            selection->resetSelection(0);
            selection->addSelection(&list, 0, 1);
        }
    return result;
}

// Places the file without the mouse, centred on the page: a page of 600 by 800 gives the point
// (300, 400). Without a document the default point is passed on.
int AMergeTool::AutoPlaceFile(AFilePath& path, int index)
{
    ADocView* view = ADocView::GetActiveView();
    ADocument* document = view ? view->getDocument() : nullptr;
    AFPoint centre;
    if (document) {
        const AFPoint size = document->getPageSize();
        centre = AFPoint(size.x / 2, size.y / 2);
    }
    setHasHandles(0);
    const int result = processFile(index, path, centre);
    if (AApplication* app = AApplication::getApp())
        app->endSerializeProgress();
    return result;
}

// Converts the mouse point into the centre of the box, which is what processFile expects. Anchors
// 0 to 2 hold the box at its top left, middle and right, 3 to 5 at the right, centre and left of
// its middle, and 6 to 8 along its bottom from left to right. With a box of 100 by 40, point (200,
// 300) and anchor 0, the corner is (200, 260) and the centre (250, 280).
AFPoint AMergeTool::getDrawingPoint(AFPoint point) const
{
    const double w = m_width, h = m_height;
    AFPoint corner; // the box's lower-left corner
    switch (m_anchor) {
    case 0:
        corner = AFPoint(point.x, point.y - h);
        break;
    case 1:
        corner = AFPoint(point.x - w / 2, point.y - h);
        break;
    case 2:
        corner = AFPoint(point.x - w, point.y - h);
        break;
    case 3:
        corner = AFPoint(point.x - w, point.y - h / 2);
        break;
    case 4:
        corner = AFPoint(point.x - w / 2, point.y - h / 2);
        break;
    case 5:
        corner = AFPoint(point.x, point.y - h / 2);
        break;
    case 6:
        corner = point;
        break;
    case 7:
        corner = AFPoint(point.x - w / 2, point.y);
        break;
    case 8:
        corner = AFPoint(point.x - w, point.y);
        break;
    default:
        corner = AFPoint(0, 0);
        break;
    }
    return AFPoint(corner.x + w / 2, corner.y + h / 2);
}

// Besides the base class's conditions the tool needs at least one import filter, as without one
// there is nothing it could read.
int AMergeTool::isValid()
{
    return ATool::isValid() && AImportFilter::getFilterListSize(1) > 0 ? 1 : 0;
}

// Gives up a placement: the filter drops what it read, the box disappears and the end is notified.
// State is reset before notifyEnd, so whatever reacts to it finds no placement pending. The 0 it
// returns lets onToolStart pass it straight on as its own failure result.
int AMergeTool::endPlacing()
{
    if (m_placingFilter)
        m_placingFilter->cleanup();
    m_placingFilter = nullptr;
    m_pressed = 0;
    setHasHandles(0);
    if (gMergeTool == this)
        gMergeTool = nullptr;
    notifyEnd(nullptr);
    return 0;
}

// Returns 1 when a box now follows the mouse. With automatic placing the import is already over on
// return and its result is handed back; a cancelled dialog, an unreadable file or an empty box
// gives 0 through endPlacing.
int AMergeTool::onToolStart()
{
    m_pressed = 0;
    m_placingFilter = nullptr;
    gMergeTool = this;
    // The dialog's title: the caption up to its first '.' or '(' without its first '&'.
    std::string title = GetMenuCaption()->str();
    // When neither character occurs, find_first_of returns npos and the minimum keeps the whole
    // caption. "&Import..." would become "Import".
    title.resize(std::min(title.find_first_of(".("), title.size()));
    if (const auto amp = title.find('&'); amp != std::string::npos)
        title.erase(amp, 1);
    AFilePath path;
    const int index = DoGetFile(path, AString(title.c_str()));
    // Kept together with m_filePath because onButtonUp opens the file again with the same filter
    // index.
    m_mode = index;
    if (index == -3)
        return endPlacing();
    m_filePath = path;
    AApplication* app = AApplication::getApp();
    if (app && app->getConfig() && app->getConfig()->getAutoPlace() == 1) {
        const int result = AutoPlaceFile(path, index);
        if (gMergeTool == this)
            gMergeTool = nullptr;
        notifyEnd(nullptr);
        return result;
    }
    AImportFilter* filter = nullptr;
    std::unique_ptr<AFile> file(openFile(path, filter, index));
    if (!filter || !file)
        return endPlacing();
    // The filter is remembered before it reads anything, so that endPlacing and onToolEnd can make
    // it drop the contents if the placement is given up.
    m_placingFilter = filter;
    filter->cleanup();
    filter->setLinkFile(filter->canBeLinked() && m_option ? 1 : 0);
    AFRect box = filter->getBoundingBox(file.get());
    file.reset();
    // The sides are put in order first, since the width and height taken below are used as
    // positive sizes.
    box.NormalizeRect();
    if (box.isEmpty())
        return endPlacing();
    m_width = box.Width();
    m_height = box.Height();
    // The box starts where the mouse is over the view.
    AFPoint at;
    if (ADocView* view = ADocView::GetActiveView(); view && view->GetSafeHwnd()) {
        CPoint cursor;
        GetCursorPos(&cursor);
        view->ScreenToClient(&cursor);
        at = view->clientToDrawing(cursor);
    }
    m_LastMouseLoc = at;
    setHasHandles(1);
    return 1;
}

// Ends the tool without calling notifyEnd, unlike endPlacing, and writes the settings changed
// during its use to the preferences.
int AMergeTool::onToolEnd()
{
    // A placement given up by ending the tool leaves nothing read behind.
    if (m_placingFilter)
        m_placingFilter->cleanup();
    m_placingFilter = nullptr;
    m_pressed = 0;
    if (gMergeTool == this)
        gMergeTool = nullptr;
    if (APreferenceManager::s_pSelf)
        APreferenceManager::writePrefs(this);
    return 1;
}

int AMergeTool::onToolAbort()
{
    // The filter that read the file drops what it read: the file is not read again for that.
    endPlacing();
    return 1;
}

int AMergeTool::onButtonDown(unsigned, const AFPoint&)
{
    m_pressed = 1;
    return 0;
}

int AMergeTool::onMouseMove(unsigned, const AFPoint& point)
{
    // The box is redrawn around the new point at once.
    m_LastMouseLoc = point;
    clearHandles();
    return 1;
}

int AMergeTool::onButtonUp(unsigned, const AFPoint& point)
{
    // A release whose press did not reach this tool places nothing.
    if (!m_pressed)
        return 0;
    m_pressed = 0;
    const int result = processFile(m_mode, m_filePath, getDrawingPoint(point));
    if (AApplication* app = AApplication::getApp())
        app->endSerializeProgress();
    // The import took what the filter read.
    m_placingFilter = nullptr;
    notifyEnd(nullptr);
    if (gMergeTool == this)
        gMergeTool = nullptr;
    setHasHandles(0);
    return result;
}

int AMergeTool::onChar(unsigned ch, unsigned flags)
{
    if (ch == 32 || ch == 13) {
        // Space and Enter act as a click at the last mouse position; the press has to be set or
        // onButtonUp would return at once.
        m_pressed = 1;
        return onButtonUp(flags, m_LastMouseLoc);
    }
    return 0;
}

// Tab steps to the next anchor, or to the previous one when bit 0x2 of the flags is set, wrapping
// between 8 and 0. An anchor outside that range is brought back into it. clearHandles then lets
// the box be redrawn at its new place.
int AMergeTool::onKey(unsigned flags, KEY_CODE key, int)
{
    if (key == eKeyTab) {
        if (flags & 0x2)
            m_anchor = m_anchor <= 0 || m_anchor > 8 ? 8 : m_anchor - 1;
        else
            m_anchor = m_anchor >= 8 || m_anchor < 0 ? 0 : m_anchor + 1;
        clearHandles();
    }
    return 1;
}

// Draws the box and returns the area it covers. It uses the same getDrawingPoint as onButtonUp, so
// the outline shows where the import will be centred.
AFRect AMergeTool::drawHandles(ADevice* device)
{
    if (!device)
        return AFRect();
    const AFPoint c = getDrawingPoint(m_LastMouseLoc);
    const double l = c.x - m_width / 2, r = c.x + m_width / 2;
    const double b = c.y - m_height / 2, t = c.y + m_height / 2;
    APen pen(AColor(kBoxColour), 0.0, 2, 2, 1, 4.0f);
    device->DrawStart(&pen, nullptr, nullptr, 0);
    device->MoveTo(AFPoint(l, b));
    device->LineTo(AFPoint(r, b), 0);
    device->LineTo(AFPoint(r, t), 0);
    device->LineTo(AFPoint(l, t), 0);
    device->LineTo(AFPoint(l, b), 0);
    device->DrawEnd(nullptr);
    const AScreenInfo* info = device->ScreenInfo();
    // A missing or non-positive scale counts as 1, which keeps the division below valid.
    const double scale = info && info->getScaleX() > 0 ? info->getScaleX() : 1.0;
    // The margin is half the pen plus two pixels in drawing units; at scale 4 the second part is
    // 0.5.
    const double margin = pen.Width() / 2 + 2.0 / scale;
    return AFRect(l - margin, b - margin, r + margin, t + margin);
}

// ---------------------------------------------------------------- the dialog's hook

UINT_PTR AMergeTool::hookProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    AMergeTool* tool = gMergeTool;
    if (!tool)
        return FALSE;
    HWND fileDialog = GetParent(dialog);
    switch (message) {
    case WM_INITDIALOG: {
        tool->m_previewPath.clear();
        // The file dialog's own buttons are hidden because the template brings its own pair; their
        // clicks are posted on to the parent in WM_COMMAND below.
        SendMessage(fileDialog, CDM_HIDECONTROL, IDOK, 0);
        SendMessage(fileDialog, CDM_HIDECONTROL, IDCANCEL, 0);
        SendDlgItemMessage(dialog, IDC_MERGE_PREVIEW_ON, BM_SETCHECK, tool->m_previewOn ? BST_CHECKED : 0, 0);
        ShowWindow(GetDlgItem(dialog, IDC_MERGE_OPTION), tool->m_optionShown ? SW_SHOW : SW_HIDE);
        char title[256] = {};
        // The confirming button takes the dialog's title, which onToolStart made from the menu
        // caption.
        GetWindowText(fileDialog, title, int(sizeof title));
        SetDlgItemText(dialog, IDOK, title);
        // The device has to exist before the first update, which draws into it.
        tool->AllocatePreview(dialog);
        tool->updatePreview(dialog);
        return TRUE;
    }
    case WM_NOTIFY: {
        const auto* notice = reinterpret_cast<const OFNOTIFY*>(lParam);
        if (notice && notice->hdr.code == CDN_SELCHANGE) {
            char path[260] = {};
            SendMessage(fileDialog, CDM_GETFILEPATH, sizeof path, reinterpret_cast<LPARAM>(path));
            // A repeated notice for the same path is ignored, which avoids opening and drawing the
            // file again.
            if (tool->m_previewPath != path) {
                tool->updatePreview(dialog);
                tool->m_previewPath = path;
            }
        }
        return FALSE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_MERGE_PREVIEW_ON:
            tool->m_previewOn =
                SendDlgItemMessage(dialog, IDC_MERGE_PREVIEW_ON, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
            tool->updatePreview(dialog);
            return TRUE;
        case IDC_MERGE_OPTION:
            tool->m_option =
                SendDlgItemMessage(dialog, IDC_MERGE_OPTION, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
            return TRUE;
        case IDOK:
        case IDCANCEL:
            PostMessage(fileDialog, WM_COMMAND, MAKEWPARAM(LOWORD(wParam), BN_CLICKED), 0);
            return TRUE;
        default:
            return FALSE;
        }
    default:
        return FALSE;
    }
}

// Refreshes the preview, the description and the link option for the selected file. A file that
// cannot be opened is treated as having no filter, without a message, because the user is still
// browsing.
void AMergeTool::updatePreview(HWND hook)
{
    HWND fileDialog = GetParent(hook);
    char path[260] = {}, spec[260] = {};
    SendMessage(fileDialog, CDM_GETFILEPATH, sizeof path, reinterpret_cast<LPARAM>(path));
    SendMessage(fileDialog, CDM_GETSPEC, sizeof spec, reinterpret_cast<LPARAM>(spec));
    AImportFilter* filter = nullptr;
    AFilePath file(path);
    if (spec[0] && m_openDialog)
        filter = GetFilter(file, int(m_openDialog->m_ofn.nFilterIndex) - 3);
    // The crossed-out picture is drawn first, so it remains when there is no filter, the preview
    // is off or the file does not open.
    generateNoImagePreview();
    std::string information;
    if (filter) {
        if (std::unique_ptr<AFile> opened{filter->openFile(file)}) {
            information = nameOf(entryOf(filter));
            // The preview is drawn from the open file, which is closed afterwards.
            if (m_previewOn && m_previewDevice)
                filter->getPreviewImage(m_previewDevice.get(), opened.get());
        } else {
            filter = nullptr;
        }
    }
    SetDlgItemText(hook, IDC_MERGE_FILE_INFO, information.c_str());
    if (m_optionShown) {
        const bool linkable = filter && filter->canBeLinked();
        EnableWindow(GetDlgItem(hook, IDC_MERGE_OPTION), linkable ? TRUE : FALSE);
        // The option itself stays as the user set it: a file that cannot be linked only shows it
        // off, and the next file that can be linked shows it on again (placing a file links it
        // only when its filter can).
        SendDlgItemMessage(hook, IDC_MERGE_OPTION, BM_SETCHECK, linkable && m_option ? BST_CHECKED : 0, 0);
    }
    if (m_previewControl)
        InvalidateRect(m_previewControl, nullptr, FALSE);
}

// ---------------------------------------------------------------- the preview

void AMergeTool::AllocatePreview(HWND dialog)
{
    HWND control = GetDlgItem(dialog, IDC_MERGE_PREVIEW);
    if (!control)
        return;
    RECT r{};
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<LPPOINT>(&r), 2);
    // Both sides are rounded down to multiples of 4: 203 by 151 becomes 200 by 148, so the square
    // has a side of 148. The minimum of 4 keeps the device from being empty.
    const int width = (r.right - r.left) / 4 * 4, height = (r.bottom - r.top) / 4 * 4;
    const int side = std::max(4, std::min(width, height));
    SetWindowPos(control, nullptr, r.left, r.top, side, side, SWP_NOZORDER | SWP_NOACTIVATE);
    if (!m_previewDevice) {
        m_previewRefDC = std::make_unique<CDC>();
        m_previewInfo = std::make_unique<AScreenInfo>();
        // One pixel per drawing unit: the device's rectangle is its pixels.
        m_previewInfo->setZoomFactor(1.0);
        m_previewRef = std::make_unique<ADevice>(m_previewRefDC.get(), m_previewInfo.get());
        m_previewDevice = std::make_unique<AOffscreenDevice>(*m_previewRef, AFRect(0, 0, side, side), 0);
    }
    // Taking over the same control twice would save previewProc as its own predecessor, and
    // passing a message on would then recurse without end.
    if (m_previewControl != control) {
        m_previewControl = control;
        m_previewPrevious = reinterpret_cast<WNDPROC>(
            SetWindowLongPtr(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AMergeTool::previewProc)));
    }
}

LRESULT AMergeTool::previewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    AMergeTool* tool = gMergeTool;
    // The saved procedure belongs to one control; a different window falls back to the default
    // procedure.
    WNDPROC previous = tool && tool->m_previewControl == window ? tool->m_previewPrevious : nullptr;
    if (message == WM_PAINT && tool && tool->m_previewDevice) {
        PAINTSTRUCT paint{};
        // BeginPaint and EndPaint frame the copy even when no CDC is obtained, because otherwise
        // the area would stay invalid and WM_PAINT would keep coming.
        HDC hdc = BeginPaint(window, &paint);
        if (CDC* dc = dcFromHandle(hdc)) {
            const AFRect area = tool->m_previewDevice->Rect();
            const int side = int(std::max(area.right - area.left, area.bottom - area.top) + 0.5);
            dc->BitBlt(0, 0, side, side, tool->m_previewDevice->GetDC(), 0, 0, SRCCOPY);
        }
        EndPaint(window, &paint);
        return 0;
    }
    return previous ? CallWindowProc(previous, window, message, wParam, lParam)
                    : DefWindowProc(window, message, wParam, lParam);
}

// Draws black diagonals on white, the picture for a file without a preview.
void AMergeTool::generateNoImagePreview()
{
    if (!m_previewDevice)
        return;
    const AFRect r = m_previewDevice->Rect();
    const AColor white(255, 255, 255), black(0, 0, 0);
    m_previewDevice->DrawStart(nullptr, &white);
    m_previewDevice->Fill(white);
    m_previewDevice->DrawEnd(nullptr);
    m_previewDevice->DrawStart(&black, nullptr);
    m_previewDevice->MoveTo(AFPoint(r.left, r.top));
    m_previewDevice->LineTo(AFPoint(r.right, r.bottom), 0);
    m_previewDevice->MoveTo(AFPoint(r.left, r.bottom));
    m_previewDevice->LineTo(AFPoint(r.right, r.top), 0);
    m_previewDevice->DrawEnd(nullptr);
}

ADevice* AMergeTool::getPreviewDevice() const
{
    return m_previewDevice.get();
}

// Undoes AllocatePreview and can be called repeatedly, since the pointers are cleared. The objects
// go in reverse order of creation: the preview device was built from the reference device, and
// that one from the DC and the screen info.
void AMergeTool::releasePreview()
{
    // The control's own procedure comes back before the control goes with its dialog.
    if (m_previewControl && m_previewPrevious && IsWindow(m_previewControl))
        SetWindowLongPtr(m_previewControl, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_previewPrevious));
    m_previewControl = nullptr;
    m_previewPrevious = nullptr;
    m_previewDevice.reset();
    m_previewRef.reset();
    m_previewInfo.reset();
    m_previewRefDC.reset();
}

// ---------------------------------------------------------------- the core's file choice

namespace
{

// Missing files are located through the merge tool: the instance, else for the duration of the
// call the tool the engine holds under the class name "AMergeTool". Without either, the plain open
// dialog asks.
class AMergeToolFileChoice final : public AFileChoice
{
  public:
    int getFile(AFilePath& path, const AString& title, int kind) override
    {
        return withTool(
            [&](AMergeTool& tool) {
                // The kind applies to this one request, so the tool's previous value is put back
                // afterwards.
                const int previousKind = tool.getFileKind();
                tool.setFileKind(kind);
                const int answer = tool.DoGetFile(path, title);
                tool.setFileKind(previousKind);
                return answer;
            },
            [&] { return AFileChoice::getFile(path, title, kind); });
    }
    int promptForFile(AFilePath& path, const AString& title) override
    {
        return withTool([&](AMergeTool& tool) { return tool.promptForFile(path, title); },
                        [&] { return AFileChoice::promptForFile(path, title); });
    }
    AImportFilter* filterFor(AFilePath& path, int index) override
    {
        return AMergeTool::GetFilterByNameAndIndex(path, index);
    }

  private:
    // Runs the first function with a tool or the second without one. A tool that is already
    // registered stays so; one fetched from the engine is registered just for the call.
    template <class WithTool, class Without> static int withTool(WithTool with, Without without)
    {
        AMergeTool* tool = AMergeTool::gMergeTool;
        if (tool)
            return with(*tool);
        AApplication* app = AApplication::getApp();
        AToolEngine* engine = app ? app->getToolEngine() : nullptr;
        tool = engine ? dynamic_cast<AMergeTool*>(engine->getToolByName("AMergeTool")) : nullptr;
        if (!tool)
            return without();
        AMergeTool::gMergeTool = tool;
        const int answer = with(*tool);
        if (AMergeTool::gMergeTool == tool)
            AMergeTool::gMergeTool = nullptr;
        return answer;
    }
};

// Defined before the installer below, because objects in one source file are initialised in order
// and the installed object must already exist.
AMergeToolFileChoice s_fileChoice;

[[maybe_unused]] const bool s_fileChoiceInstalled = [] {
    AFileChoice::install(&s_fileChoice);
    return true;
}();

} // namespace
