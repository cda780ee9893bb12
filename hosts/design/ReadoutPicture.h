// The tool readout in the design host's batch run: a tool with one property page (the logging
// page: a length with its spin and a check box) becomes current in the tool engine, and the tool
// readout, a palette owned by the main frame, shows its page; the palette with its caption and
// collapse box is written to "readout.png". The log gets "readout: <pages> page(s) of <tool>".
#pragma once

#include <filesystem>
#include <functional>
#include <string>

class AApplication;

// False with `error` set when the readout cannot be made or its picture cannot be written.
bool vxWriteReadoutPicture(AApplication& app, const std::filesystem::path& outDir, std::string& error,
                           const std::function<void(const std::string&)>& log);
