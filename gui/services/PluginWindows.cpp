/*
 * Looks up a process's window through blocking xcb requests, brings it forward, and registers two
 * callbacks with the plug-in launcher. Names are turned into atoms, properties are read as lists
 * of 32-bit values, and a failed reply becomes "none" or an empty list, so a failure looks like an
 * absent property. Nothing is kept between calls: each activation asks the X server afresh, over
 * the connection that Qt holds.
 */
#include "gui/services/PluginWindows.h"

#include "KivGUIPlugin/PluginLauncher.h"
#include "core/LogTarget.h"

#include <QGuiApplication>
#include <QThread>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The 0 passed to the request lets the server create an unknown name, so XCB_ATOM_NONE comes back
// only when the request fails.
xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// The 32-bit values of a window's property of the type; empty when it has none.
std::vector<uint32_t> Property32(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                                 xcb_atom_t type) {
    std::vector<uint32_t> values;
    if (property == XCB_ATOM_NONE)
        return values;
    // The limit counts 32-bit units: 1u << 16 reads at most 65536 values and leaves the rest
    // unread.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, type, 0, 1u << 16), nullptr);
    // A missing property is answered with format 0, and one of another type with no bytes, so both
    // leave the list empty.
    if (reply != nullptr && reply->format == 32) {
        const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        // The length is in bytes, so 12 bytes give 3 values; they are copied before the reply that
        // holds them is freed.
        values.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
}

std::vector<xcb_window_t> TopLevelWindows(xcb_connection_t* connection, xcb_window_t root) {
    std::vector<uint32_t> clients =
        Property32(connection, root, Atom(connection, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
    // The client list comes first because a window manager may wrap windows in frames, which would
    // then be the root's children.
    if (!clients.empty())
        return {clients.begin(), clients.end()};
    std::vector<xcb_window_t> children;
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
    if (tree != nullptr) {
        const xcb_window_t* data = xcb_query_tree_children(tree);
        children.assign(data, data + xcb_query_tree_children_length(tree));
    }
    std::free(tree);
    return children;
}

} // namespace

bool ActivateX11WindowOfProcess(xcb_connection_t* connection, xcb_window_t root, pid_t process) {
    // A negative number would become a large unsigned one in the comparison below.
    if (connection == nullptr || process <= 0)
        return false;
    const xcb_atom_t pidAtom = Atom(connection, "_NET_WM_PID");
    xcb_window_t found = XCB_WINDOW_NONE;
    for (const xcb_window_t window : TopLevelWindows(connection, root)) {
        const std::vector<uint32_t> pid = Property32(connection, window, pidAtom, XCB_ATOM_CARDINAL);
        if (!pid.empty() && pid.front() == static_cast<uint32_t>(process)) {
            found = window;
            break;
        }
    }
    if (found == XCB_WINDOW_NONE)
        return false;
    const bool managed =
        !Property32(connection, root, Atom(connection, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW).empty();
    if (managed) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = found;
        event.type = Atom(connection, "_NET_ACTIVE_WINDOW");
        event.data.data32[0] = 2; // the request comes from a pager-like tool, not the window's owner
        event.data.data32[1] = XCB_CURRENT_TIME;
        // The event goes to the root with the substructure masks because that is where a window
        // manager listens for such requests.
        xcb_send_event(connection, 0, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
    } else {
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(connection, found, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        xcb_set_input_focus(connection, XCB_INPUT_FOCUS_POINTER_ROOT, found, XCB_CURRENT_TIME);
    }
    // xcb buffers requests; waiting for this reply sends them and returns once the server has
    // processed them. The reply itself is not used.
    std::free(
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr)); // a round trip
    return true;
}

void InstallPluginLauncherHooks() {
    InstallControlKeyQuery([] {
        const QCoreApplication* app = QCoreApplication::instance();
        // Checked left to right, so the keyboard is queried only on the right thread; the query
        // reads the keys' present state, not that of the last event.
        return app != nullptr && QThread::currentThread() == app->thread() &&
               (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier) != 0;
    });
    InstallWindowActivation([](pid_t process) {
        auto* x11 =
            qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
        if (connection == nullptr) {
            LogTargets::Plugin.Debug.Log("Plug-in " + std::to_string(process) +
                                         " is not brought to the front: this display is not X11.\n");
            return;
        }
        // Only the first screen of the connection is searched.
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        if (screen == nullptr || !ActivateX11WindowOfProcess(connection, screen->root, process))
            LogTargets::Plugin.Debug.Log("Plug-in " + std::to_string(process) +
                                         " has no window to bring to the front.\n");
    });
}
