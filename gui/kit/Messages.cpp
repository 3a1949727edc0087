/*
 * Keeps one static list of routes for the process and walks it when a message is dispatched. Add
 * puts a route in front, so a newer handler is asked before an older one. A route is tied to its
 * Messages object by address alone, and the destructor erases by that address.
 */
#include "gui/kit/Messages.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

struct Route {
    const Messages* owner;
    std::uint32_t message;
    std::uint16_t commandId;
    const void* windowFilter;
    // Shared, so the copy of the list that dispatch walks keeps the callable alive even if the
    // handler erases its own route while it runs.
    std::shared_ptr<RouteHandler> handler;
};

// Newest first.
std::vector<Route>& Routes() {
    static std::vector<Route> routes;
    return routes;
}

} // namespace

Messages::~Messages() {
    std::erase_if(Routes(), [this](const Route& route) { return route.owner == this; });
}

void Messages::Add(Messages& owner, std::uint32_t message, unsigned int commandId, RouteHandler handler,
                   const void* windowFilter) {
    Routes().insert(Routes().begin(),
                    Route{&owner, message, static_cast<std::uint16_t>(commandId & 0xFFFFu), windowFilter,
                          std::make_shared<RouteHandler>(std::move(handler))});
}

int Messages::GetRouteCount() const {
    return static_cast<int>(std::count_if(Routes().begin(), Routes().end(),
                                          [this](const Route& route) { return route.owner == this; }));
}

bool DispatchMessageRoutes(std::uint32_t message, std::uint64_t firstParameter, const void* window) {
    // Cut like the id in Add, so the two compare equal: 0x1E122 becomes 0xE122.
    const auto commandId = static_cast<std::uint16_t>(firstParameter & 0xFFFFu);
    // A copy: a handler may register or remove routes.
    const std::vector<Route> routes = Routes();
    for (const Route& route : routes) {
        if (route.message != message || route.commandId != commandId)
            continue;
        if (route.windowFilter != nullptr && route.windowFilter != window)
            continue;
        if ((*route.handler)(commandId) != 0)
            return true;
    }
    return false;
}

int GetMessageRouteCount() {
    return static_cast<int>(Routes().size());
}
