#pragma once
// What the language application object lends the object model: the number style of its
// settings root, with which model text, class templates, dumps and the default answers of
// "Set Value" write real numbers, and the folder in which file values keep the temporary files
// of names in URI form. The application names both when it builds them; an application without
// a user-interface settings root names no number style, and numbers are then written in their
// shortest round-trip form. The style is not owned here.

#include <string>

class ANumberFormat;

class KivlangAppDefaults {
public:
    static const ANumberFormat* GetNumberStyle() { return s_numberStyle; }
    static void SetNumberStyle(const ANumberFormat* style) { s_numberStyle = style; }

    // The folder for temporary files: the one the application named, else a folder
    // "kivano-<process id>" made on first request in the system's temporary folder and removed
    // with everything in it when the process ends. Empty when no folder can be made.
    static std::string GetTemporaryFolder();
    // Names the application's folder; the empty text returns to the folder made on demand.
    static void SetTemporaryFolder(const std::string& folder);

private:
    static inline const ANumberFormat* s_numberStyle = nullptr;
};
