#pragma once
// Message routes: a window that is not on the command route of the main window can still react to
// a command (the Copy command) after the window that received it handled it. A window keeps one
// Messages object and registers its routes when it is made; the routes of all windows stand in
// one list of the process, the newest first, and go when their Messages object goes. The
// application's Copy action (Ctrl+C) dispatches through them. User-interface thread only.

#include "gui/kit/CommandIds.h"

#include <cstdint>
#include <functional>

// The command message, and the Edit commands Cut, Copy and Paste.
inline constexpr std::uint32_t WmCommand = 273;
inline constexpr std::uint32_t IdEditCut = CommandId::EditCut;
inline constexpr std::uint32_t IdEditCopy = CommandId::EditCopy;
inline constexpr std::uint32_t IdEditPaste = CommandId::EditPaste;

// A route's handler: gets the command id; nonzero when it handled the command and no older route is
// to be tried.
using RouteHandler = std::function<int(unsigned int commandId)>;

class Messages {
public:
    Messages() = default;
    ~Messages();
    Messages(const Messages&) = delete;
    Messages& operator=(const Messages&) = delete;

    // Registers a route in front of all others; the command id is cut to 16 bits; a null window
    // filter matches any window.
    static void Add(Messages& owner, std::uint32_t message, unsigned int commandId, RouteHandler handler,
                    const void* windowFilter = nullptr);

    // The number of routes this object owns.
    int GetRouteCount() const;
};

// Walks the routes for a message sent to `window` with the command id in the low 16 bits of its
// first parameter, newest first, and stops at the first handler that returns nonzero: whether one
// did.
bool DispatchMessageRoutes(std::uint32_t message, std::uint64_t firstParameter, const void* window);
// The number of routes of the process.
int GetMessageRouteCount();
