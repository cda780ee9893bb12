// The merge and place tool ("Import..."): a file chosen in the open dialog is placed into the
// drawing through its import filter. A box of the contents' size follows the mouse, held at one of
// nine anchor points (Tab and Shift+Tab step through them); a click, space or return imports the
// file centred on the box and selects what came in. With the configuration's automatic placement
// the file goes to the page centre at once. The same dialog serves the prompts through which
// missing linked files are located.
//
// The file choice is the framework's open dialog with the tool's extra controls (template 10242)
// run by a hook: the import filters as file types ("All Readable" first, then "All Files"), the
// chosen filter's description of the selected file, a square preview of it (drawn by the filter
// into an offscreen device when the preview box is checked) and the link option for filters whose
// files can stay linked.
#pragma once

#include "tavion/ui/ATool.h"
#include "ui/window/WindowDefs.h"
#include "vxutil/AFilePath.h"

#include <memory>
#include <string>

class AArchive;
class ADevice;
class AFile;
class AImportFilter;
class AOffscreenDevice;
class AScreenInfo;
class CDC;
class CFileDialog;

// Controls of the extra template.
inline constexpr UINT IDD_MERGE_FILE = 10242;
inline constexpr int IDC_MERGE_FILE_INFO = 1001;
inline constexpr int IDC_MERGE_PREVIEW_ON = 1003;
inline constexpr int IDC_MERGE_PREVIEW = 1007;
inline constexpr int IDC_MERGE_OPTION = 1010;

class AMergeTool : public ATool
{
    VX_DECLARE_PERSISTENT(AMergeTool)
  public:
    AMergeTool();
    ~AMergeTool() override;

    // The tool while its dialog or placement runs (the dialog's hook and the preview reach it
    // through this), else null.
    static AMergeTool* gMergeTool;

    // Stored preferences: tag 0 the tool part, 1 preview on, 2 option, 3 filter index, 4 last
    // folder, 5 anchor; a missing tag keeps the field.
    int vextoSerialize(AArchive& ar) override;

    // The open dialog's filter string: "All Readable" with the patterns of every import filter by
    // priority (upper-cased, each once, cut back at a ';' below 256 characters), "All Files" and
    // each import filter; description and patterns of an entry separated by NUL, the whole ended
    // by a second NUL. The caller frees it with delete[].
    char* BuildFilterList();
    // Shows the file choice; the chosen file goes into path. -3 when the user cancels, else the
    // chosen filter index (-2 all readable, -1 all files, 0 and up an import filter). The filter
    // index shown when the dialog closed is kept either way; on OK the chosen file's folder
    // becomes the last folder.
    int DoGetFile(AFilePath& path, AString title);
    // Shows the prompt for locating a missing file: DoGetFile with this tool as the merge tool.
    int promptForFile(AFilePath& path, AString title);
    // The filter of GetFilterByNameAndIndex.
    virtual AImportFilter* GetFilter(AFilePath& path, int index);
    // Opens the file with the filter of the index (caller deletes it). Null with a null filter for
    // an index of -3 or below; when no filter takes the file, 10266 (negative index) or 11212 (the
    // chosen filter's name) is shown and the tool is asked to end; when the filter cannot open it,
    // 10267 and a null filter.
    AFile* openFile(AFilePath& path, AImportFilter*& filter, int index);
    // Imports the file centred on the point into the current view's document and selects what
    // came in; the filter's result (0 without a filter). The file itself is only read.
    virtual int processFile(int index, AFilePath& path, const AFPoint& centre);
    // Places the file at the centre of the page ((0, 0) without a document).
    int AutoPlaceFile(AFilePath& path, int index);
    // The centre of the box when the mouse holds the anchor point (0 top left ... 4 centre ... 8
    // bottom right; y grows upward).
    AFPoint getDrawingPoint(AFPoint point) const;
    // index < 0: the filter that recognises the file; otherwise the filter at that index when it
    // is the PostScript filter or recognises the file; else null.
    static AImportFilter* GetFilterByNameAndIndex(AFilePath& path, int index);

    // Makes the preview control of the dialog square (sides cut to multiples of 4, the smaller
    // taken), the preview device of that size when there is none, and paints the control from it.
    void AllocatePreview(HWND dialog);
    // The preview device filled white with a black line between each pair of opposite corners.
    void generateNoImagePreview();
    ADevice* getPreviewDevice() const;

    int isValid() override;
    int onToolStart() override;
    int onToolEnd() override;
    int onToolAbort() override;
    int onButtonDown(unsigned flags, const AFPoint& point) override;
    int onButtonUp(unsigned flags, const AFPoint& point) override;
    int onMouseMove(unsigned flags, const AFPoint& point) override;
    int onChar(unsigned ch, unsigned flags) override;
    int onKey(unsigned flags, KEY_CODE key, int repeat) override;
    // The box around the mouse, stroked as a hairline of colour value 0xFF0000; the area it covers.
    AFRect drawHandles(ADevice* device) override;

    // The kind of file the choice offers: the filter index (-2 all readable, -1 all files, 0 and
    // up an import filter).
    int getFileKind() const { return m_filterIndex; }
    void setFileKind(int kind) { m_filterIndex = kind; }
    int getPreviewOn() const { return m_previewOn; }
    void setPreviewOn(int on) { m_previewOn = on ? 1 : 0; }
    int getOption() const { return m_option; }
    void setOption(int on) { m_option = on ? 1 : 0; }
    int getOptionShown() const { return m_optionShown; }
    void setOptionShown(int shown) { m_optionShown = shown ? 1 : 0; }
    const AFilePath& getLastFolder() const { return m_lastFolder; }
    void setLastFolder(const AFilePath& folder) { m_lastFolder = folder; }
    int getAnchor() const { return m_anchor; }
    void setAnchor(int anchor) { m_anchor = anchor; }
    double getPlaceWidth() const { return m_width; }
    double getPlaceHeight() const { return m_height; }
    void setPlaceSize(double width, double height)
    {
        m_width = width;
        m_height = height;
    }
    int getMode() const { return m_mode; }
    const AFilePath& getPlacePath() const { return m_filePath; }

  private:
    static UINT_PTR hookProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT previewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // Brings the preview, the file information and the option up to date for the dialog's file.
    void updatePreview(HWND hook);
    void releasePreview();
    // Ends a placement that cannot go on: the chosen filter drops what it read, the tool ends.
    int endPlacing();

    CFileDialog* m_openDialog = nullptr;
    int m_pressed = 0;
    AFilePath m_lastFolder;
    int m_previewOn = 0;
    int m_option = 1;
    int m_optionShown = 1;
    int m_filterIndex = -2;
    double m_width = 5.0;
    double m_height = 4.0;
    int m_anchor = 0;
    int m_mode = -3;
    AFilePath m_filePath;
    // The filter that read the file being placed (for its clean-up when the placing is given up);
    // the filters live in the process-wide lists.
    AImportFilter* m_placingFilter = nullptr;
    // The preview: a device of its own reference context and screen scale, the control it
    // paints and the control's own window procedure.
    std::unique_ptr<CDC> m_previewRefDC;
    std::unique_ptr<AScreenInfo> m_previewInfo;
    std::unique_ptr<ADevice> m_previewRef;
    std::unique_ptr<AOffscreenDevice> m_previewDevice;
    HWND m_previewControl = nullptr;
    WNDPROC m_previewPrevious = nullptr;
    std::string m_previewPath;
};
