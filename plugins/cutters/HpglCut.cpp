// OutputDrivers/HpglCut.so: the shipped HPGL driver for cutting plotters (object form).

#include "HpglDriver.h"

extern "C" __attribute__((visibility("default"))) ACutterDriver* createNewCutterDriver()
{
    // Ownership passes to the caller, which deletes the object through its virtual destructor.
    return new AHpglDriver(AHpglDriver::Tool::Cutter);
}
