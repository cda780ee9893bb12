// The channels and messages the design core sends through its broadcasters (the application's and
// a document's), and typed helpers that pack and unpack their data words.
//
// A document's notifications use channels 2 to 6: 2, 3 and 4 carry the lists of changed, removed
// and inserted objects of a change, 5 the area to redraw, 6 a change of a view's zoom or scroll.
// The document hands 3 to 6 to its views as an update hint (the channel as hint, message and data
// as hint object) and 2 to 4 also to the application's broadcaster. The application's channels
// carry the selection (1), the tool engine's tool changes (7), the status line and the pointer
// position (8), what the tool readouts show (9) and what the item managers redraw (11). The values
// are shared by convention with every listener and never change.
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
    kChannelStatus = 8,          // EStatusMessage: the status line and the pointer position
    kChannelReadouts = 9,        // EReadoutMessage: what the tool readouts show
    kChannelItemManagers = 11,   // kMsgRedraw or kMsgAttributesChanged, data 0
    kChannelColorOffers = 13,    // kMsgDefaultFillColors
};

enum ABroadcastMessage : unsigned {
    kMsgNotify = 0,
    kMsgRedraw = 1002,
    kMsgObjectList = 1003,        // on the object channels 2, 3 and 4
    kMsgAttributesChanged = 1003, // on kChannelItemManagers: a pen or fill changed
    // On kChannelColorOffers: the current colour table is asked for, by a new document for the
    // colour of its fill and by the pickers for their lists. The data is an AReferTable** into
    // which a listener writes a table of colour items (still its own); a new document copies the
    // first one whose visible flag is set.
    kMsgDefaultFillColors = 1001,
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
    // The engine is about to delete its tools (data 0): whoever holds a tool or its pages lets go.
    kToolsCleanup = 1009,
};

// The messages of kChannelStatus. The status bar and the rulers listen.
enum EStatusMessage : unsigned {
    // Four messages that only make the status bar repaint at once (no data).
    kStatusRepaintA = 1001,
    kStatusRepaintB = 1002,
    kStatusRepaintC = 1008,
    kStatusRepaintD = 1009,
    kStatusPointer = 1003, // two doubles: the pointer in ruler units, else in client pixels
    kStatusText = 1004,    // const AString*: a start-up progress line when there is no splash window
};

// The messages of kChannelReadouts, sent by the tools to the tool readout.
enum EReadoutMessage : unsigned {
    kReadoutResyncPages = 1001, // the tool (ATool*) whose page list changed
    kReadoutRefreshPage = 1002, // 0: refresh the page shown
    kReadoutShowPage = 1003,    // 0: show the readout's page
    kReadoutHidePage = 1004,    // 0: hide it
    // The tool's changes were broadcast; the data is the address of a page pointer (null) that a
    // readout may fill in with its page that needs a refresh.
    kReadoutChangesMade = 1007,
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
