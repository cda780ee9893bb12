// A file path kept as text, with access to its parts. Both '\\' and '/' count as separators, so
// the Windows-style paths the system stores can be taken apart as they stand; a drive prefix
// ("C:") belongs to the directory part.
#pragma once

#include "vxutil/AString.h"

#include <string>
#include <string_view>

class AFilePath : public AString
{
  public:
    AFilePath() = default;
    AFilePath(const char* path) : AString(path) {}
    AFilePath(const AString& path) : AString(path) {}
    AFilePath(const std::string& path) : AString(path) {}

    AFilePath& operator=(const char* path)
    {
        AString::operator=(path);
        return *this;
    }

    // "C:\a\b.txt": directory "C:\a\" (with its trailing separator), file name "b.txt",
    // title "b", extension ".txt" (with its dot; empty when the name has none).
    AString GetDirectory() const;
    AString GetFileName() const;
    AString GetFileTitle() const;
    AString GetExtension() const;
    // Replaces (or adds) the extension; ext may be given with or without its dot.
    void SetExtension(const char* ext);
    // Replaces the file name, keeping the directory.
    void SetFileName(const char* name);
    // Appends a component, inserting a separator of the path's own kind when needed.
    void Append(const char* component);

    // The path as the host file system wants it: through the installed mapper (the platform
    // layer installs its drive-letter and case-insensitive mapping), else backslashes become '/'.
    std::string hostPath() const;
    // Whether a file or folder exists at the path.
    bool exists() const;

    // The folder of the running program, with a trailing '/': the installed program-folder
    // function's answer, else $VX_PROGRAM_DIR, else the folder of /proc/self/exe.
    static AFilePath GetExecutableDir();

    // Hooks for the platform layer (null restores the built-in behaviour).
    using HostPathMapper = std::string (*)(std::string_view windowsPath);
    using ProgramFolderFunction = std::string (*)();
    static void setHostPathMapper(HostPathMapper mapper);
    static void setProgramFolderFunction(ProgramFolderFunction function);
    // A new, not yet existing file name in the temporary folder ($TMPDIR or /tmp), made from
    // prefix and extension (".tmp" when empty). The file is created empty so the name stays taken.
    static AFilePath makeTempPath(const char* prefix = "vx", const char* extension = nullptr);
};
