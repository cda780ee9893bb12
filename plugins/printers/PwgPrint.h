#pragma once

// One tile's print: reads the tile file's raster band by band and writes it as PWG raster through
// libcups, one page of PWG raster per page of the tile. Each step replaces the driver output file
// with the bytes it produced.

#include "PwgDriver.h"
#include "production/CvJobFile.h"
#include "quellix/devices/ADriverOutput.h"

#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

typedef struct _cups_raster_s cups_raster_t;

class APwgPrint
{
  public:
    // Lines per band (fewer when the lines are very long); a band is one step of the print.
    static constexpr uint32_t kBandLines = 256;

    APwgPrint() = default;
    ~APwgPrint();
    APwgPrint(const APwgPrint&) = delete;
    APwgPrint& operator=(const APwgPrint&) = delete;

    // Opens the tile file (host path) and checks its header; `optionMode` is the option data's
    // output mode (vxPwgOptionMode). False with error() set on any fault.
    bool open(const std::string& tilePath, int32_t optionMode);
    // Writes the sync word and the first page's header into output().
    bool begin();
    // Writes the next band (and, at a page's start, its header) into output(); done() once the
    // last line of the last page is written.
    bool step();
    bool done() const { return m_page >= m_pages; }

    // The bytes the last call produced; taken by the caller.
    std::string& output() { return m_output; }
    const std::string& error() const { return m_error; }
    APwgMode mode() const { return m_mode; }

  private:
    bool fail(const std::string& why);
    bool writePageHeader();
    void convertLine(const unsigned char* in, unsigned char* out) const;
    static ssize_t write(void* self, unsigned char* buffer, size_t length);

    int m_fd = -1;
    ACvJobInfo m_info;
    std::vector<ACvColorEntry> m_colors;
    APwgMode m_mode = APwgMode::Cmyk;
    uint32_t m_pages = 0;
    uint32_t m_page = 0;
    uint32_t m_line = 0;
    uint32_t m_inComponents = 0;
    uint32_t m_outComponents = 0;
    int64_t m_rasterStart = 0;
    cups_raster_t* m_raster = nullptr;
    // A band of the tile as read, and one line converted.
    std::vector<unsigned char> m_band, m_converted;
    std::string m_output;
    std::string m_error;
};
