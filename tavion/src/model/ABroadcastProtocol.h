// The channels and messages the design core sends through its broadcasters (the application's and
// a document's), and typed helpers that pack and unpack their data words.
//
// A document's notifications use channels 2 to 6: 2, 3 and 4 carry the lists of changed, removed
// and inserted objects of a change, 5 the area to redraw, 6 a change of a view's zoom or scroll.
// The document hands 3 to 6 to its views as an update hint (the channel as hint, message and data
// as hint object) and 2 to 4 also to the application's broadcaster. The application's channels
// carry the selection (1), the tool engine's tool changes (7) and what the item managers redraw
// (11). The values are shared by convention with every listener and never change.
#pragma once

#include "vxutil/AObList.h"

struct ATransactionRedraw;

enum ABroadcastChannel : unsigned {
    kChannelSelection = 1,       // kMsgNotify with the selection (ASelection*)
    kChannelObjectsChanged = 2,  // kMsgObjectList: the objects a change altered
    kChannelObjectsRemoved = 3,  // kMsgObjectList: the objects a change removed
    kChannelObjectsInserted = 4, // kMsgObjectList: the objects a change inserted
    kChannelRedrawRegion = 5,    // kMsgRedraw: a redraw record, or 0 to redraw everything
    kChannelViewGeometry = 6,    // kMsgNotify: a view's zoom or scroll position changed
    kChannelToolChange = 7,      // EToolChange codes with the tool (ATool*)
    kChannelItemManagers = 11,   // kMsgRedraw or kMsgAttributesChanged, data 0
};

enum ABroadcastMessage : unsigned {
    kMsgNotify = 0,
    kMsgRedraw = 1002,
    kMsgObjectList = 1003,        // on the object channels 2, 3 and 4
    kMsgAttributesChanged = 1003, // on kChannelItemManagers: a pen or fill changed
};

// The messages of kChannelToolChange, each sent with the tool concerned.
enum EToolChange : unsigned {
    kToolWillStart = 1001,
    kToolWillEnd = 1002,
    kToolWillSuspend = 1003,
    kToolWillResume = 1004,
    kToolStarted = 1005, // the start left the tool active
    kToolEnded = 1006,
    kToolSuspended = 1007,
    kToolResumed = 1008,
};

// Sends a list of objects on one of the object channels; the list lives only during the call.
// Works for any broadcaster (the application, a document).
template <class Target> long broadcastObjects(Target* target, ABroadcastChannel channel, const AObList& list)
{
    return target->broadcastMessage(channel, kMsgObjectList, reinterpret_cast<long>(&list));
}

// Sends a redraw on kChannelRedrawRegion: the record's area, or everything for a null record.
template <class Target> long broadcastRedraw(Target* target, const ATransactionRedraw* record)
{
    return target->broadcastMessage(kChannelRedrawRegion, kMsgRedraw, reinterpret_cast<long>(record));
}

// The data word of a kMsgObjectList message.
inline const AObList* objectListFrom(long data)
{
    return reinterpret_cast<const AObList*>(data);
}

// The data word of a kMsgRedraw message on kChannelRedrawRegion (null: redraw everything).
inline const ATransactionRedraw* redrawRecordFrom(long data)
{
    return reinterpret_cast<const ATransactionRedraw*>(data);
}
