// Resources by module and id. Each library's resource scripts and image files are checked and
// embedded at build time (vx_resources in cmake/VxResources.cmake); the generated source registers
// them under the module's name when the library loads, and the first lookup parses them. The
// framework's own resources form the module "framework".
#pragma once

#include "ui/resources/AResourceScript.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ui
{

// One embedded file: a script ("<path>.vxr") or an image ("<script path>:<image path>").
struct AEmbeddedFile {
    const char* name;
    const unsigned char* data;
    size_t size;
};

// Registers a module's files for as long as it lives (the generated source holds one per module).
class AResourceRegistration
{
  public:
    AResourceRegistration(const char* module, const AEmbeddedFile* files, size_t count);
    ~AResourceRegistration();
    AResourceRegistration(const AResourceRegistration&) = delete;
    AResourceRegistration& operator=(const AResourceRegistration&) = delete;

  private:
    std::string m_module;
};

// The resources of one module. Every lookup that misses returns null and, when error is given,
// says what was missing ("module \"ui\" has no dialog 300").
class AResourceSet
{
  public:
    // The module's resources, parsed on first use; null when no such module is loaded.
    static const AResourceSet* find(const std::string& module, std::string* error = nullptr);
    // The names of the registered modules, sorted.
    static std::vector<std::string> modules();

    const std::string& module() const { return m_module; }
    const ADialogTemplate* dialog(int id, std::string* error = nullptr) const;
    const AMenuTemplate* menu(int id, std::string* error = nullptr) const;
    const AAcceleratorTable* accelerators(int id, std::string* error = nullptr) const;
    // The string (Windows-1252).
    const std::string* string(unsigned id, std::string* error = nullptr) const;
    const AImageResource* image(AImageResource::Kind kind, int id, std::string* error = nullptr) const;
    // The bytes of the image's file.
    const AEmbeddedFile* imageFile(const AImageResource& image) const;

    AResourceSet(std::string module, const AEmbeddedFile* files, size_t count);
    // Parses the scripts; false with the first error.
    bool load(std::string* error);

  private:
    bool missing(const char* kind, long long id, std::string* error) const;

    std::string m_module;
    const AEmbeddedFile* m_files;
    size_t m_count;
    AResourceScript m_script;
};

// Decodes a PNG or an uncompressed BMP file's bytes into 0xAARRGGBB pixels (not premultiplied,
// rows top first; images without alpha are opaque). False with the reason in error.
bool decodeImageFile(const unsigned char* data, size_t size, int* width, int* height,
                     std::vector<uint32_t>* argb, std::string* error);

} // namespace ui
