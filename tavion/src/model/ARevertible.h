// The base of everything whose attributes can be snapshotted and put back (drawing objects and
// shared items): an undo step keeps the snapshot and hands it back with setAttributes.
#pragma once

#include "vxutil/ARoot.h"

class AAttrib;

class ARevertible : public ARoot
{
    VX_DECLARE_CLASSNAME(ARevertible)
  public:
    // Fills the snapshot with the current attributes; non-zero on success.
    virtual int getAttributes(AAttrib* attrib) const;
    // Puts a snapshot's attributes back; non-zero on success.
    virtual int setAttributes(const AAttrib* attrib);
    // A new empty snapshot of the kind this class uses (caller owns it), or null.
    virtual AAttrib* createAttrib() const;

    // Tag 0: the root block.
    int vextoSerialize(AArchive& ar) override;
};
