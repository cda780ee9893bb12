// Reads arbitrary bytes as the kerning file. The tables read before any damage are kept; written
// again they make a file that reads whole and is written back byte for byte.
#include "tavion/app/AFontKerning.h"
#include "tavion/app/AFontMgr.h"
#include "tavion/app/AKerningFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static AFontMgr* const mgr = new AFontMgr; // no font: every table keeps its names
    const std::vector<uint8_t> bytes(data, data + size);
    AKerningFile::Tables tables;
    AKerningFile::readKerning(bytes, *mgr, tables);
    const std::vector<uint8_t> written = AKerningFile::writeKerning(tables);
    AKerningFile::Tables back;
    if (AKerningFile::readKerning(written, *mgr, back) != 1)
        std::abort();
    if (AKerningFile::writeKerning(back) != written)
        std::abort();
    return 0;
}
