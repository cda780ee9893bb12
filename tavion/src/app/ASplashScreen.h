// What the application object needs of the start-up picture window: the window layer's splash
// window implements it, the host makes one and hands it over before start-up (the application
// object does not own it).
#pragma once

#include "vxutil/AString.h"

class ASplashScreen
{
  public:
    enum USE_TYPE { kStartup = 0, kInformation = 1 };

    virtual ~ASplashScreen() = default;
    // Makes the window for the use type; 0 when it cannot be made.
    virtual int create(USE_TYPE type) = 0;
    // Replaces the status line and repaints its band at once.
    virtual void changeText(const AString& text) = 0;
    // Shows the window and paints all of it at once.
    virtual void showNow() = 0;
};
