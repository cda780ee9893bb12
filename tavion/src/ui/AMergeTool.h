// The merge and place tool: the file prompts through which files are chosen for placing and
// missing linked files are located, and the filter choice for a chosen file.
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

class ADevice;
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

    // The merge tool instance, or null.
    static AMergeTool* gMergeTool;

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
    // index < 0: the filter that recognises the file; otherwise the filter at that index when it
    // is the PostScript filter or recognises the file; else null.
    static AImportFilter* GetFilterByNameAndIndex(AFilePath& path, int index);

    // Makes the preview control of the dialog square (sides cut to multiples of 4, the smaller
    // taken), the preview device of that size when there is none, and paints the control from it.
    void AllocatePreview(HWND dialog);
    // The preview device filled white with a black line between each pair of opposite corners.
    void generateNoImagePreview();
    ADevice* getPreviewDevice() const;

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

  private:
    static UINT_PTR hookProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT previewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // Brings the preview, the file information and the option up to date for the dialog's file.
    void updatePreview(HWND hook);
    void releasePreview();

    CFileDialog* m_openDialog = nullptr;
    AFilePath m_lastFolder;
    int m_previewOn = 0;
    int m_option = 1;
    int m_optionShown = 1;
    int m_filterIndex = -2;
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
