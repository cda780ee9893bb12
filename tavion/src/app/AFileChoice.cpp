/*
 * Hands out the installed file chooser, or a plain open dialog when none is installed. The index
 * that getFile answers can go on to filterFor, which turns it and the path into an import filter.
 */
#include "tavion/app/AFileChoice.h"

#include "framework/CCommonDialogs.h"
#include "tavion/app/AImportFilter.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace
{

// The plain open dialog: the base behaviour.
class APlainFileChoice final : public AFileChoice
{
};

APlainFileChoice s_plain;
AFileChoice* s_installed = nullptr;

} // namespace

AFileChoice& AFileChoice::get()
{
    return s_installed ? *s_installed : s_plain;
}

void AFileChoice::install(AFileChoice* choice)
{
    s_installed = choice;
}

int AFileChoice::getFile(AFilePath& path, const AString& title, int)
{
    // A plain open dialog in the folder of the given path, every file offered.
    CFileDialog dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST,
                       "All Files (*.*)|*.*||");
    std::string initial;
    std::error_code ec;
    if (!path.IsEmpty()) {
        initial = std::filesystem::path(path.hostPath()).parent_path().string();
        if (!std::filesystem::is_directory(initial, ec))
            initial.clear();
    }
    // lpstrInitialDir points into initial, so the string has to outlive DoModal.
    dialog.m_ofn.lpstrInitialDir = initial.empty() ? nullptr : initial.c_str();
    dialog.m_ofn.lpstrTitle = title.c_str();
    if (dialog.DoModal() != IDOK)
        return kCancelled;
    path = AFilePath(dialog.GetPathName().c_str());
    // This dialog offers no filters to pick from, so -1 sends filterFor to the lookup by file
    // type.
    return -1;
}

int AFileChoice::promptForFile(AFilePath& path, const AString& title)
{
    return getFile(path, title, -1);
}

AImportFilter* AFileChoice::filterFor(AFilePath& path, int index)
{
    if (index < 0)
        return AImportFilter::getFilterByType(path, 0);
    AImportFilter* filter = AImportFilter::getFilterByIndex(index);
    // A file the filter at this index does not accept gives null, with no search among the other
    // filters.
    return filter && filter->acceptsFile(path, 0) ? filter : nullptr;
}
