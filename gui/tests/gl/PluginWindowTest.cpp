// A running plug-in's window is brought to the front on X11: under Xvfb, without a window
// manager, the window whose _NET_WM_PID names the plug-in's process gets the input focus. The
// desktop's hooks of the plug-in launcher (Qt on its xcb platform): Control counts as held only
// while the key is down and only when asked on the GUI thread, and a plug-in's window comes to
// the front through Qt's own X connection.

#include "gui/services/PluginWindows.h"

#include "KivGUIPlugin/PluginLauncher.h"

#include <QGuiApplication>

#include <gtest/gtest.h>
#include <xcb/xtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace {

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// A mapped top-level window, with _NET_WM_PID when `pid` is not 0.
xcb_window_t MakeWindow(xcb_connection_t* connection, const xcb_screen_t& screen, pid_t pid) {
    const xcb_window_t window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen.root, 10, 10, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen.root_visual, 0, nullptr);
    if (pid != 0) {
        const uint32_t value = static_cast<uint32_t>(pid);
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, Atom(connection, "_NET_WM_PID"),
                            XCB_ATOM_CARDINAL, 32, 1, &value);
    }
    xcb_map_window(connection, window);
    std::free(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr));
    return window;
}

constexpr xcb_keysym_t kControlL = 0xFFE3;

// The keycode the server maps the keysym to; 0 when none.
xcb_keycode_t KeycodeOf(xcb_connection_t* connection, xcb_keysym_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, static_cast<uint8_t>(count)),
        nullptr);
    xcb_keycode_t found = 0;
    if (mapping != nullptr) {
        const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(mapping);
        const int perCode = mapping->keysyms_per_keycode;
        for (int i = 0; i < count * perCode && found == 0; ++i)
            if (symbols[i] == keysym)
                found = static_cast<xcb_keycode_t>(setup->min_keycode + i / perCode);
    }
    std::free(mapping);
    return found;
}

// A request answered: the server has handled everything sent before it.
void RoundTrip(xcb_connection_t* connection) {
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

void Key(xcb_connection_t* connection, xcb_keycode_t code, bool down) {
    xcb_test_fake_input(connection, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE,
                        0, 0, 0);
    RoundTrip(connection);
}

bool HeldOnAnotherThread() {
    bool held = true;
    std::thread([&held] { held = IsControlKeyHeld(); }).join();
    return held;
}

xcb_window_t FocusWindow(xcb_connection_t* connection) {
    xcb_get_input_focus_reply_t* reply =
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    const xcb_window_t focus = reply != nullptr ? reply->focus : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
    std::free(reply);
    return focus;
}

class PluginLauncherHooks : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(xcb_connection_has_error(keyboard), 0) << "runs under Xvfb (scripts/xvfb-test)";
        ASSERT_NE(app.nativeInterface<QNativeInterface::QX11Application>(), nullptr) << "Qt on xcb";
        InstallPluginLauncherHooks();
    }
    void TearDown() override {
        InstallControlKeyQuery(nullptr);
        InstallWindowActivation(nullptr);
        xcb_disconnect(keyboard);
    }

    int argc = 1;
    char name[8] = "gltests";
    char* argv[2] = {name, nullptr};
    QGuiApplication app{argc, argv};
    // The test's own connection, as another program's keyboard and windows.
    xcb_connection_t* keyboard = xcb_connect(nullptr, nullptr);
};

} // namespace

TEST(PluginWindows, TheWindowOfTheRunningChildGetsTheFocus) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(connection), 0) << "runs under Xvfb (scripts/xvfb-test)";
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const char* arguments[] = {"/bin/sh", "-c", "exec sleep 3600", nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(arguments), environ),
              0);

    const xcb_window_t other = MakeWindow(connection, *screen, child + 1);
    const xcb_window_t plugin = MakeWindow(connection, *screen, child);
    const xcb_window_t unnamed = MakeWindow(connection, *screen, 0);
    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_POINTER_ROOT, unnamed, XCB_CURRENT_TIME);
    ASSERT_EQ(FocusWindow(connection), unnamed);

    EXPECT_TRUE(ActivateX11WindowOfProcess(connection, screen->root, child));
    EXPECT_EQ(FocusWindow(connection), plugin);
    EXPECT_NE(FocusWindow(connection), other);
    // A process without a window changes nothing.
    EXPECT_FALSE(ActivateX11WindowOfProcess(connection, screen->root, child + 2));
    EXPECT_EQ(FocusWindow(connection), plugin);

    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    xcb_disconnect(connection);
}

TEST_F(PluginLauncherHooks, ControlIsHeldOnlyWhileDownAndOnlyOnTheGuiThread) {
    const xcb_keycode_t control = KeycodeOf(keyboard, kControlL);
    ASSERT_NE(control, 0);
    EXPECT_FALSE(IsControlKeyHeld());
    Key(keyboard, control, true);
    EXPECT_TRUE(IsControlKeyHeld());
    EXPECT_FALSE(HeldOnAnotherThread()); // a start from the worker counts it as not held
    Key(keyboard, control, false);
    EXPECT_FALSE(IsControlKeyHeld());
}

TEST_F(PluginLauncherHooks, APluginsWindowComesToTheFrontThroughQtsConnection) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(keyboard)).data;
    const char* arguments[] = {"/bin/sh", "-c", "exec sleep 3600", nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(arguments), environ),
              0);
    const xcb_window_t window = MakeWindow(keyboard, *screen, child);
    xcb_set_input_focus(keyboard, XCB_INPUT_FOCUS_POINTER_ROOT, screen->root, XCB_CURRENT_TIME);
    RoundTrip(keyboard);
    ASSERT_NE(FocusWindow(keyboard), window);

    ActivateWindowOfProcess(child);
    EXPECT_EQ(FocusWindow(keyboard), window);

    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
}
