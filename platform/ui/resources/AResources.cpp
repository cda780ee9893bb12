/*
 * Keeps a process-wide registry of the resource files embedded in each module and turns them into
 * looked-up resources and decoded pixels. A registration object enters a module's file table under
 * its name; the first find() for that name parses its scripts under the registry lock and caches
 * either the finished set or the error. Lookups by id then read that set without locking, and the
 * pointers they return point into it, so they last only until the module is unregistered or
 * registered again. Image bytes are decoded separately, from PNG through cairo or from BMP by
 * hand, into one common pixel layout.
 */
#include "ui/resources/AResources.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace ui
{

namespace
{

struct Module {
    const AEmbeddedFile* files = nullptr;
    size_t count = 0;
    // Null together with an empty error means not tried yet; null with an error means the load
    // failed.
    std::unique_ptr<AResourceSet> set; // made on first lookup
    std::string error;                 // why it could not be made
};

// The registry outlives every library's registration object: it is never destroyed.
struct Registry {
    std::mutex lock;
    std::map<std::string, Module> modules;
};

Registry& registry()
{
    // Created on first use, so registration objects built during static initialisation can call
    // this in whatever order they run.
    static Registry* r = new Registry;
    return *r;
}

bool endsWith(const char* s, const char* suffix)
{
    const size_t n = std::strlen(s), m = std::strlen(suffix);
    // The length test comes first because s + n - m would otherwise point before the start of s.
    return n >= m && std::strcmp(s + n - m, suffix) == 0;
}

// Assembles the value byte by byte, so p needs no alignment and the host's byte order does not
// matter.
uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Decoded pixels: 0xAARRGGBB, not premultiplied, rows top first.
struct Pixels {
    int width = 0, height = 0;
    bool hasAlpha = false;
    std::vector<uint32_t> argb;
};

struct PngReader {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
};

// Feeds cairo from memory. A request for more than remains fails outright instead of giving a
// short read; since pos never passes size, the subtraction cannot wrap.
cairo_status_t readPng(void* closure, unsigned char* out, unsigned int length)
{
    auto* r = static_cast<PngReader*>(closure);
    if (r->size - r->pos < length)
        return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, r->data + r->pos, length);
    r->pos += length;
    return CAIRO_STATUS_SUCCESS;
}

bool decodePng(const AEmbeddedFile& file, Pixels* out, std::string* error)
{
    PngReader reader{file.data, file.size};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(readPng, &reader);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        *error =
            std::string("the PNG file cannot be decoded: ") + cairo_status_to_string(cairo_surface_status(s));
        // Cairo returns a surface object even on failure, so it must be released here too, after
        // its status text has been copied.
        cairo_surface_destroy(s);
        return false;
    }
    // Cairo requires a flush before the pixel memory is read directly.
    cairo_surface_flush(s);
    out->width = cairo_image_surface_get_width(s);
    out->height = cairo_image_surface_get_height(s);
    out->hasAlpha = cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32;
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    out->argb.resize(size_t(out->width) * size_t(out->height));
    for (int y = 0; y < out->height; ++y) {
        // Rows are stepped by cairo's stride, which may be larger than width * 4.
        const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride));
        for (int x = 0; x < out->width; ++x) {
            uint32_t v = row[x];
            if (!out->hasAlpha) {
                // Without an alpha channel the top byte is undefined, so it is forced to opaque.
                v |= 0xFF000000u;
            } else {
                const uint32_t a = v >> 24;
                // Cairo stores colours multiplied by alpha; this divides it out with rounding.
                // With a = 128 and c = 64, (64 * 255 + 64) / 128 gives 128. Alpha 0 would divide
                // by zero, and at 255 the values are already right.
                if (a > 0 && a < 255) {
                    auto un = [a](uint32_t c) { return std::min<uint32_t>(255, (c * 255 + a / 2) / a); };
                    v = (a << 24) | (un((v >> 16) & 0xFF) << 16) | (un((v >> 8) & 0xFF) << 8) | un(v & 0xFF);
                }
            }
            out->argb[size_t(y) * size_t(out->width) + size_t(x)] = v;
        }
    }
    cairo_surface_destroy(s);
    return true;
}

// An uncompressed BMP; checkResourceImage has vouched for its sizes.
bool decodeBmp(const AEmbeddedFile& file, Pixels* out, std::string* error)
{
    int w = 0, h = 0;
    if (!checkResourceImage(file.data, file.size, &w, &h, error))
        return false;
    const uint8_t* d = file.data;
    const uint32_t offset = le32(d + 10), headerSize = le32(d + 14);
    // A positive height in the header means the bottom row is stored first; a negative one means
    // top first.
    const bool bottomUp = int32_t(le32(d + 22)) > 0;
    const unsigned bpp = unsigned(d[28]) | (unsigned(d[29]) << 8);
    // Rows are padded to a multiple of 4 bytes: 3 pixels at 24 bits are 72 bits, which gives 12
    // bytes.
    const size_t stride = ((size_t(w) * bpp + 31) / 32) * 4;
    const uint8_t* palette = d + 14 + headerSize;
    uint32_t colours = bpp <= 8 ? le32(d + 46) : 0;
    // A count of 0 in the header stands for the full palette, such as 256 entries at 8 bits.
    if (bpp <= 8 && colours == 0)
        colours = 1u << bpp;
    out->width = w;
    out->height = h;
    out->argb.resize(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = d + offset + stride * size_t(bottomUp ? h - 1 - y : y);
        for (int x = 0; x < w; ++x) {
            uint32_t v;
            if (bpp >= 24) {
                const uint8_t* p = row + size_t(x) * (bpp / 8);
                // File order is blue, green, red. The fourth byte of a 32-bit pixel is ignored,
                // and the result is made opaque below.
                v = (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
            } else {
                const size_t bit = size_t(x) * bpp;
                // The leftmost pixel sits in the highest bits. At 4 bits per pixel, x = 0 shifts
                // by 4 and x = 1 by 0; at 1 bit, x = 10 reads byte 1 shifted by 5.
                const unsigned index = (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                if (index >= colours) {
                    *error = "a BMP pixel names colour " + std::to_string(index) + " of a palette of " +
                             std::to_string(colours);
                    return false;
                }
                const uint8_t* p = palette + size_t(index) * 4;
                v = (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
            }
            out->argb[size_t(y) * size_t(w) + size_t(x)] = 0xFF000000u | v;
        }
    }
    return true;
}

} // namespace

// Only the pointer to the file table is stored, so the table must stay valid while the module is
// registered. Nothing is parsed here.
AResourceRegistration::AResourceRegistration(const char* module, const AEmbeddedFile* files, size_t count)
    : m_module(module)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    Module& m = r.modules[m_module];
    m.files = files;
    m.count = count;
    // Registering a name again drops the old set and error, so the next find() parses the new
    // files.
    m.set.reset();
    m.error.clear();
}

AResourceRegistration::~AResourceRegistration()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    r.modules.erase(m_module);
}

const AResourceSet* AResourceSet::find(const std::string& module, std::string* error)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    auto found = r.modules.find(module);
    if (found == r.modules.end()) {
        if (error)
            *error = "no resources are loaded for module \"" + module + "\"";
        return nullptr;
    }
    Module& m = found->second;
    // Runs under the lock, so two threads cannot load the same module twice. A failed load is not
    // retried; its error is repeated to later callers.
    if (!m.set && m.error.empty()) {
        // The set is published only after load() succeeds, so a partly filled script is never
        // handed out.
        auto set = std::make_unique<AResourceSet>(module, m.files, m.count);
        if (set->load(&m.error))
            m.set = std::move(set);
    }
    if (!m.set && error)
        *error = "the resources of module \"" + module + "\" cannot be read: " + m.error;
    return m.set.get();
}

std::vector<std::string> AResourceSet::modules()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    std::vector<std::string> names;
    // Gives a copy of the names in sorted order, including modules not yet loaded or whose load
    // failed.
    for (const auto& [name, module] : r.modules)
        names.push_back(name);
    return names;
}

AResourceSet::AResourceSet(std::string module, const AEmbeddedFile* files, size_t count)
    : m_module(std::move(module)), m_files(files), m_count(count)
{
}

bool AResourceSet::load(std::string* error)
{
    for (size_t i = 0; i < m_count; ++i) {
        const AEmbeddedFile& f = m_files[i];
        if (!endsWith(f.name, ".vxr"))
            continue;
        const std::string text(reinterpret_cast<const char*>(f.data), f.size);
        // All scripts add to the same m_script, so an id repeated for one kind across two files
        // stops the load.
        if (!parseResourceScript(text, f.name, &m_script, error))
            return false;
    }
    // Checked once here, so imageFile() finds a file for every image of a set that find() returns.
    for (const AImageResource& img : m_script.images) {
        if (!imageFile(img)) {
            *error = img.origin.text() + ": the file \"" + img.path + "\" was not embedded";
            return false;
        }
    }
    return true;
}

// Builds the shared "not found" message; a null error is allowed, and callers return their own
// null.
bool AResourceSet::missing(const char* kind, long long id, std::string* error) const
{
    if (error)
        *error = "module \"" + m_module + "\" has no " + kind + " " + std::to_string(id);
    return false;
}

namespace
{
template <class T> const T* byId(const std::vector<T>& list, int id)
{
    for (const T& item : list)
        if (item.id == id)
            return &item;
    return nullptr;
}
} // namespace

const ADialogTemplate* AResourceSet::dialog(int id, std::string* error) const
{
    const ADialogTemplate* d = byId(m_script.dialogs, id);
    if (!d)
        missing("dialog", id, error);
    return d;
}

const AMenuTemplate* AResourceSet::menu(int id, std::string* error) const
{
    const AMenuTemplate* m = byId(m_script.menus, id);
    if (!m)
        missing("menu", id, error);
    return m;
}

const AAcceleratorTable* AResourceSet::accelerators(int id, std::string* error) const
{
    const AAcceleratorTable* a = byId(m_script.accelerators, id);
    if (!a)
        missing("accelerator table", id, error);
    return a;
}

const std::string* AResourceSet::string(unsigned id, std::string* error) const
{
    auto found = m_script.strings.find(id);
    if (found == m_script.strings.end()) {
        missing("string", id, error);
        return nullptr;
    }
    return &found->second.text;
}

const AImageResource* AResourceSet::image(AImageResource::Kind kind, int id, std::string* error) const
{
    // The kind is part of the key: an icon 1 and a bitmap 1 can exist side by side.
    for (const AImageResource& img : m_script.images)
        if (img.kind == kind && img.id == id)
            return &img;
    missing(resourceKindName(kind), id, error);
    return nullptr;
}

const AEmbeddedFile* AResourceSet::imageFile(const AImageResource& image) const
{
    // Embedded images are named by script and path: "img/x.png" in script "a.vxr" is looked up as
    // "a.vxr:img/x.png".
    const std::string name = image.origin.file + ":" + image.path;
    for (size_t i = 0; i < m_count; ++i)
        if (name == m_files[i].name)
            return &m_files[i];
    return nullptr;
}

bool decodeImageFile(const unsigned char* data, size_t size, int* width, int* height,
                     std::vector<uint32_t>* argb, std::string* error)
{
    // Decoding goes into locals, so width, height and argb stay untouched on failure and error may
    // be null.
    std::string why;
    Pixels px;
    const AEmbeddedFile file{"", data, size};
    const bool png = size >= 8 && data[0] == 0x89 && data[1] == 'P' && data[2] == 'N' && data[3] == 'G';
    if (!data || !(png ? decodePng(file, &px, &why) : decodeBmp(file, &px, &why))) {
        if (error)
            *error = data ? why : "no image data";
        return false;
    }
    *width = px.width;
    *height = px.height;
    *argb = std::move(px.argb);
    return true;
}

} // namespace ui
