// Reads the structure of a compound file (versions 3 and 4) from a source into a tree of nodes.
// Stream contents stay in the source; each stream gets the extents where its bytes lie.
//
// Input is untrusted: every sector number is checked against the file, every chain is followed
// with each sector claimed at most once (so loops and cross-linked chains are caught), every size is
// checked against the chain that holds it, and each directory entry is reached at most once. Any
// violation throws Error(STG_E_DOCFILECORRUPT); a missing signature throws
// Error(STG_E_FILEALREADYEXISTS), the answer for a file that exists but is no compound file.
// Memory use is bounded by the size of the source.
#pragma once

#include <memory>

#include "storage/internal/CfbNode.h"
#include "storage/internal/CfbSource.h"

namespace cfb
{

class Reader
{
  public:
    static std::shared_ptr<Node> read(Source& source);
    // Whether the first bytes carry the compound file signature (at least a header's worth).
    static bool hasSignature(Source& source);
};

} // namespace cfb
