// The drawing of a compound with its outlines merged: the children's outlines are recorded on
// the device and filled once under the alternate (even-odd) rule, so that overlaps become holes;
// then the children's outlines are stroked with the compound's pen.
#pragma once

class AComposite;
class ADevice;
class ADrawInfo;

int drawCompoundFilled(AComposite* compound, ADevice* device, ADrawInfo* info);
