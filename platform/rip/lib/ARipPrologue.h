#pragma once

// The PostScript that the RIP runs before the colour setup file, the label file and the job:
// the procedure sets those files call ("QrmSetup" with CatColorantTransfer, "RegMarks" with Run
// and the mark procedures of every label kind), the image bracket commands, and the capture of
// paths painted in the cut separation (docs/rip.md).

#include <string>

// The name of the separation whose painted paths become the cut file.
inline constexpr const char* kCutSeparation = "CutContour";

const std::string& vxRipPrologue();
