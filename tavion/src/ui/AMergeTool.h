// The merge and place tool: the file prompts through which files are chosen for placing and
// missing linked files are located, and the filter choice for a chosen file.
#pragma once

#include "tavion/ui/ATool.h"
#include "vxutil/AFilePath.h"

class AImportFilter;

class AMergeTool : public ATool
{
    VX_DECLARE_PERSISTENT(AMergeTool)
  public:
    AMergeTool();
    ~AMergeTool() override;

    // The merge tool instance, or null.
    static AMergeTool* gMergeTool;

    // Shows the file choice; the chosen file goes into path. -3 when the user cancels, else 1.
    int DoGetFile(AFilePath& path, AString title);
    // Shows the prompt for locating a missing file. -3 when the user cancels; otherwise the path
    // holds the chosen file and the result is the chosen filter index (-1: by recognition).
    int promptForFile(AFilePath& path, AString title);
    // index < 0: the filter that recognises the file; otherwise the filter at that index when it
    // is the PostScript filter or recognises the file; else null.
    static AImportFilter* GetFilterByNameAndIndex(AFilePath& path, int index);

    // The kind of file the choice offers.
    int getFileKind() const { return m_fileKind; }
    void setFileKind(int kind) { m_fileKind = kind; }

  private:
    int m_fileKind = 0;
};
