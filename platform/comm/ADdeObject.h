// The DDE side of a connection object, base of the server and client classes: the table binding
// message identifiers to DDE item names.
#pragma once

#include "comm/ACommTypes.h"

#include <cstdint>

class ADdeObject
{
  public:
    static constexpr int kMaxItems = 64;

    ADdeObject();
    ADdeObject(const ADdeObject& other);
    ADdeObject& operator=(const ADdeObject& other);
    virtual ~ADdeObject();

    // The identifier bound to an item handle, or 0 when the table has no such item.
    int32_t FindItemId(HSZ item) const;
    // The item handle bound to an identifier, or null.
    HSZ FindItem(int32_t msgId) const;

    int32_t count = 0;                  // items in use
    DDEMessageID items[kMaxItems] = {}; // the item table
    int32_t ddeInstance = 0;            // the DDE instance the item names live in
};
