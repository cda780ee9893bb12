// Handle types and constants shared by the communication library's server and client ends.
#pragma once

#include <cstdint>

// A DDE string handle: an item, service or topic name registered in a DDE instance.
struct HSZ__;
using HSZ = HSZ__*;
// A conversation with one peer over the local (DDE stand-in) transport.
struct HCONV__;
using HCONV = HCONV__*;
// The data handle a DDE request is answered with.
struct HDDEDATA__;
using HDDEDATA = HDDEDATA__*;

// Code page of item names created for the DDE item table.
constexpr int CP_WINANSI = 1004;

// One entry of a DDE object's item table: the message identifier and its item name.
struct DDEMessageID {
    int32_t msgId = 0;
    HSZ hszItem = nullptr;
};

// Identifiers the library itself uses; every data message identifier is a multiple of 256.
enum : uint32_t {
    kCommHello = 1,     // a peer presents its signature
    kCommAdmission = 2, // the server's answer to a hello (empty body: refused)
    kCommConnected = 3, // reported to the server: a client has connected
    kCommDeparted = 4,  // reported to the server: a client has gone
};
