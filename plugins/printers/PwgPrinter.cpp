// OutputDrivers/PwgPrinter.so: the shipped printer driver, a printer that takes PWG raster.
// It offers the driver object ("createNewPrinterDriver") and the flat entries the engine and the
// printer setups look up by name.

#include "PwgDriver.h"
#include "PwgPrint.h"

#include "linux/AUserAgent.h"
#include "win/WinPath.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#define VX_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{

// A path field of the block, or empty when it holds no NUL-terminated text.
std::string pathField(const char* field)
{
    const std::size_t length = ::strnlen(field, kDriverOutputPathSize);
    return length < kDriverOutputPathSize ? std::string(field, length) : std::string();
}

// Replaces the driver output file with `bytes`: written beside it and renamed over it.
bool writeOutput(const tagDriverOutput* block, const std::string& bytes)
{
    const std::string name = pathField(block->outputFile);
    if (name.empty())
        return false;
    const std::string path = vxHostPath(name);
    const std::string part = path + ".part";
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote <= 0) {
            ::close(fd);
            ::unlink(part.c_str());
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    if (::close(fd) != 0 || std::rename(part.c_str(), path.c_str()) != 0) {
        ::unlink(part.c_str());
        return false;
    }
    return true;
}

APwgPrint* contextOf(tagDriverOutput* block)
{
    return static_cast<APwgPrint*>(block->driverContext);
}

void release(tagDriverOutput* block)
{
    delete contextOf(block);
    block->driverContext = nullptr;
}

} // namespace

VX_EXPORT APrinterDriver* createNewPrinterDriver()
{
    // Ownership passes to the caller, which deletes the object through its virtual destructor.
    return new APwgDriver;
}

VX_EXPORT int GetRowNumber()
{
    return kPwgDriverId;
}

VX_EXPORT int INITIALIZEPRINT(tagDriverOutput* block)
{
    if (!block)
        return 0;
    release(block); // a tile left unfinished before
    block->state = 0;
    const std::string tile = pathField(block->rasterFile);
    if (tile.empty())
        return 0;
    auto* print = new APwgPrint;
    block->driverContext = print;
    if (!print->open(vxHostPath(tile), vxPwgOptionMode(block->driverOptions)) || !print->begin() ||
        !writeOutput(block, print->output())) {
        std::fprintf(stderr, "PwgPrinter: %s\n", print->error().c_str());
        release(block);
        return 0;
    }
    return 1;
}

VX_EXPORT int RESUMEPRINT(tagDriverOutput* block)
{
    if (!block || !contextOf(block))
        return 0;
    APwgPrint* print = contextOf(block);
    if (!print->step() || !writeOutput(block, print->output())) {
        std::fprintf(stderr, "PwgPrinter: %s\n", print->error().c_str());
        release(block);
        return 0;
    }
    if (print->done()) {
        block->state = kDriverOutputDone;
        release(block);
    }
    return 1;
}

VX_EXPORT int ABORTPRINT(tagDriverOutput* block)
{
    // Nothing more goes to the port: the tile's print ends here.
    if (block)
        release(block);
    return 0;
}

VX_EXPORT int SETJOBFILENAME(const ASetupCommonRec*, const char*)
{
    // PWG raster carries no job name; the call is accepted.
    return 1;
}

VX_EXPORT int PopUpDriverOptionDialog(std::uintptr_t, void* data, int mode)
{
    return vxPwgOptionDialog(static_cast<uint8_t*>(data), mode, std::string());
}

VX_EXPORT int HASCONFIGDIALOG()
{
    return 1;
}

VX_EXPORT int _PRINTERCONTROL(int, char* folder, int, int, unsigned setupId)
{
    // The printer keeps no settings of its own: the panel says so through the user agent.
    const std::string where = folder ? std::string(folder, ::strnlen(folder, 256)) : std::string();
    AUserAgent::current().messageBox("PWG printer of setup " + std::to_string(setupId) +
                                         ": the printer has no settings of its own (driver folder " + where +
                                         ").",
                                     "PWG printer", AMessageStyle::ok | AMessageStyle::iconInformation);
    return 1;
}

VX_EXPORT int DECODESTRING(const char* items, uint8_t* driverOptions)
{
    return vxPwgDecodeItems(items, driverOptions);
}
