/*
 * Answers requests for the active document's colour, gradient and pattern tables, and announces
 * when those tables may have changed. Both directions run through listenMessage(): a message on
 * the tables channel is a question whose param points to the result, while certain messages on the
 * other two channels trigger notices on the redraw channel.
 */
#include "AReferTableAnswer.h"

#include "tavion/app/AApplication.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/ADocument.h"
#include "tavion/model/AReferTable.h"
#include "tavion/model/AReferenceManager.h"

namespace
{

constexpr unsigned kChannelRedraw = 11;
constexpr unsigned kChannelViews = 12;
constexpr unsigned kChannelTables = 13;

// Null for a message that asks for no table; the caller then leaves param alone.
const char* tableClassFor(unsigned message)
{
    switch (message) {
    case 1001:
        return "AColorItem";
    case 1002:
        return "AGradientItem";
    case 1003:
        return "APatternItem";
    default:
        return nullptr;
    }
}

} // namespace

void AReferTableAnswer::install(AApplication& app)
{
    m_app = &app;
    app.attachListener(kChannelRedraw, this);
    app.attachListener(kChannelViews, this);
    app.attachListener(kChannelTables, this);
}

long AReferTableAnswer::listenMessage(unsigned channel, unsigned message, long param)
{
    if (channel == kChannelTables) {
        const char* className = tableClassFor(message);
        if (!className || !param)
            return 0;
        // Starts as null and is written back even when no document or table is found, so the asker
        // does not keep an old pointer.
        AReferTable* table = nullptr;
        if (ADocument* document = ADocView::GetActiveDocument())
            if (AReferenceManager* references = document->getReferenceManager())
                table = references->getReferTable(className);
        *reinterpret_cast<AReferTable**>(param) = table;
        return 0;
    }
    // Message numbers have meaning only within their channel. The notices go out on channel 11,
    // where this object listens too, but 1004 to 1006 do not match there, so they cannot set off
    // another round.
    const bool changed = (channel == kChannelRedraw && (message == 1002 || message == 1003)) ||
                         (channel == kChannelViews && (message == 1005 || message == 1006));
    if (changed && m_app)
        for (unsigned notice : {1004u, 1005u, 1006u})
            m_app->broadcastMessage(kChannelRedraw, notice, 0);
    return 0;
}
