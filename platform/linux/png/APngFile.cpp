/*
 * Writes a pixel buffer to a PNG file by wrapping it in a cairo image surface, or copying it into
 * one when the row lengths differ. The result is true once cairo reports the file written.
 */
#include "linux/png/APngFile.h"

#include <cairo.h>

#include <cstring>

// A null path, null pixels or an empty size returns false before cairo is called.
bool vxWritePngFile(const APixelBuffer& pixels, const char* path)
{
    if (!path || !pixels.data || pixels.width <= 0 || pixels.height <= 0)
        return false;
    const cairo_format_t format = pixels.alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24;
    cairo_surface_t* surface = nullptr;
    // Both formats take 4 bytes a pixel, so a 10 pixel row is 40 bytes to cairo; a buffer with a
    // stride of 64 is copied row by row instead.
    if (pixels.stride == cairo_format_stride_for_width(format, pixels.width)) {
        // cairo only reads the pixels to write them.
        surface = cairo_image_surface_create_for_data(const_cast<unsigned char*>(pixels.data), format,
                                                      pixels.width, pixels.height, pixels.stride);
    } else {
        surface = cairo_image_surface_create(format, pixels.width, pixels.height);
        if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
            unsigned char* to = cairo_image_surface_get_data(surface);
            const int stride = cairo_image_surface_get_stride(surface);
            for (int y = 0; y < pixels.height; ++y)
                std::memcpy(to + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride),
                            pixels.data +
                                static_cast<std::size_t>(y) * static_cast<std::size_t>(pixels.stride),
                            static_cast<std::size_t>(pixels.width) * 4);
            // Tells cairo that its memory was changed directly.
            cairo_surface_mark_dirty(surface);
        }
    }
    const bool written = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS &&
                         cairo_surface_write_to_png(surface, path) == CAIRO_STATUS_SUCCESS;
    // A failed cairo call still gives a surface object, so this runs on success and failure alike.
    cairo_surface_destroy(surface);
    return written;
}
