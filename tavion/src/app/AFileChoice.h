// How the design core asks the user for a file when one is missing: the relinking of placed
// PostScript and the locating of a linked picture. The tool layer installs the merge tool's file
// choice (its open dialog with the import filters as file types); without it a plain open dialog
// asks. Headless, the dialog is answered through the user agent's dialog question.
#pragma once

#include "vxutil/AFilePath.h"
#include "vxutil/AString.h"

class AImportFilter;

class AFileChoice
{
  public:
    // The answer of a cancelled choice.
    static constexpr int kCancelled = -3;
    // The chosen filter index of a choice under "All Readable".
    static constexpr int kAllReadable = -2;

    AFileChoice() = default;
    AFileChoice(const AFileChoice&) = delete;
    AFileChoice& operator=(const AFileChoice&) = delete;

    static AFileChoice& get();
    // Null goes back to the plain open dialog; the caller keeps ownership.
    static void install(AFileChoice* choice);

    // The file choice with the kind of file offered set to `kind` for the call (restored
    // afterwards); the chosen file goes into path. kCancelled when the user cancels, else the
    // chosen filter index (-2 all readable, -1 all files, 0 and up an import filter).
    virtual int getFile(AFilePath& path, const AString& title, int kind);
    // The prompt for locating a missing file: kCancelled, else the chosen filter index.
    virtual int promptForFile(AFilePath& path, const AString& title);
    // The filter that reads a chosen file under a filter index: below 0 the one that recognises
    // the file, else the filter at that index when it recognises the file; null when none.
    virtual AImportFilter* filterFor(AFilePath& path, int index);

  protected:
    ~AFileChoice() = default;
};
