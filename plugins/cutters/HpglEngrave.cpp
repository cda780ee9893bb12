// OutputDrivers/HpglEngrave.so: the shipped HPGL driver for engravers (object form): HPGL with
// the engraver's tool, speed and force from the record.

#include "HpglDriver.h"

extern "C" __attribute__((visibility("default"))) ACutterDriver* createNewCutterDriver()
{
    // Ownership passes to the caller, which deletes the object through its virtual destructor.
    return new AHpglDriver(AHpglDriver::Tool::Engraver);
}
