#pragma once
// AppWindowState: the desktop's window state in the open settings file and the layouts. The
// current layout of the settings file holds the main window's docks, bars and geometry, each
// docking pane's own part, and the application's own state: the selected operation, the open
// editor files, the main file and the layout.
//
// Loading the state (LoadState):
//   1. the main window's geometry and docks from the layout, when it holds them; then each pane's
//      own part
//   2. the selected operation's name
//   3. the editor files of the list: open ones stay, others close, the rest open in the list's
//      order; files that are gone are told in one box
//   4. a main file that differs from the current one becomes the main file and loads (the main
//      window's Load Model); the selected operation is selected in the engine
//   5. the layout number (0 for a text that is no number, with a warning)
//   6. the broadcast 209 to the panes: the application's state was loaded
//
// Saving the state writes the same parts back. The three layouts "L1" to "L3" of the settings
// file can be saved into the user default settings file and restored from it; the factory
// default beside the program restores all three. User-interface thread.

#include <string>

class CKivanoApp;

class AppWindowState {
public:
    explicit AppWindowState(CKivanoApp& application) : m_application(application) {}

    // The index of the current layout: 0 standard, 1 compact, 2 tiled.
    int GetActiveLayoutNumber() const { return m_activeLayoutNumber; }
    void SetActiveLayoutNumber(int number) { m_activeLayoutNumber = number; }
    // Saves the main window's docks, bars and geometry into the current layout of the open
    // settings file, then the application's own state (SaveCustomState).
    void SaveState();
    // Steps 1 to 6; false when the layout holds no window state.
    bool LoadState();
    // The application's own state: the selected operation, the open editor files, the main file
    // and the layout, in the "ZRT_UI" streams of the open settings file (steps 2 to 6).
    void SaveCustomState();
    void LoadCustomState();
    // Switches to another settings file (a project, the session file, a copy of the open file).
    void OpenSettingsFile(std::string path, bool saveCopy, bool refuseExisting, bool skipSaving);
    // Prepares the panes, holds the redrawing until a later idle pass and loads the state.
    bool LoadLayoutState();

    // Makes the named layout current and shows it.
    void SwitchLayout(const std::u16string& name);
    void OnSaveLayouts();
    void OnSaveCurrentLayout();
    // Saves the current layout into the user default as "L1", "L2" or "L3" (index 0 to 2).
    void OnSaveCurrentLayoutAs(int index);
    void RestoreAllLayouts();
    void OnRestoreLayouts();
    void OnRestoreCurrentLayout();
    void OnFactoryReset();
    // The user default settings file and the factory default beside the program.
    std::string GetUserDefaultSettingsPath() const;
    std::string GetFactoryDefaultSettingsPath() const;

private:
    CKivanoApp& m_application;
    int m_activeLayoutNumber = 0;
};
