#pragma once
// KivWinGUISettingsRoot: the root of the desktop's settings, which the user edits and which
// survive sessions in the settings script "Settings.kivst" of the local data folder. Below the
// language core's "Logging" and the standard library's "Camera" it holds one folder per area of
// the user interface (see ZavuvSettingsFolders.h) and the file dialog's memory:
//
//   Settings = {
//     Logging = {...}; Camera = {...}; Environment = {...}; Kivano_Assistant = {...};
//     Output_View = {...}; Editor = {...}; Workspace = {...}; Model_Browser = {...};
//     GUI_Properties_View = {...}; Chart = {...}; File_Dialog = {...}; Templates = {...};
//     Model_View = {...}; Find_In_Files_Dialog = {...};
//   };
//
// The script is model text: the root writes itself with the language's writer and reads the
// text back with the value-initialisation loader, so a script may set any subset of the members.

#include "KivStd/values/KivStdSettingsRoot.h"

#include <memory>
#include <string>

class KivlangValueInitLoader;
class ZavuvFileDialogData;
class ZavuvSettings_Environment;
class ZavuvSettingsEditor;
class ZavuvSettingsFind_In_Files_Dialog;
class ZavuvSettingsGUI_Properties_View;
class ZavuvSettingsKivChart_View;
class ZavuvSettingsKivano_Assistant;
class ZavuvSettingsModel_Browser;
class ZavuvSettingsModelView;
class ZavuvSettingsOutput_View;
class ZavuvSettingsTemplatesData;
class ZavuvSettingsWorkspace;
struct ProductVersionInfo;

class KivWinGUISettingsRoot : public KivStdSettingsRoot {
    KIV_RUNTIME_CLASS(KivWinGUISettingsRoot)
    // The bases' members, then the desktop's folders at their defaults (all Obligatory, Const).
    KivWinGUISettingsRoot();
    ~KivWinGUISettingsRoot() override;

    // The Floating_number_style of "Output_View", of "Editor.Class_template_inserter", of
    // "Workspace" (the numbers of the settings script and the window-state texts), of
    // "Chart.Data_View" and of "Model_Browser".
    KivStyleNumeric1* GetOutputViewNumberStyle() const override;
    KivStyleNumeric1* GetClassTemplateNumberStyle() const override;
    KivStyleNumeric1* GetWorkspaceNumberStyle() const override;
    virtual KivStyleNumeric1* GetChartNumberStyle() const;
    virtual KivStyleNumeric1* GetModelBrowserNumberStyle() const;

    // "Settings.kivst" in the local data folder.
    static std::string GetSettingsScriptPath();
    // Reads the script into the root: true when it was read without error. A missing script, or
    // one that cannot be read, is logged and answers false; the root then keeps its values (a
    // syntax error stops the read before any value changes; what a script that failed later had
    // set is taken back). A script that exists but cannot be read is kept aside
    // ("Settings.kivst.damaged-<time>") before anything writes over it; its new name is then
    // GetDamagedScriptCopy() for the start-up to tell the user.
    bool LoadSettingsScript();
    bool LoadSettingsScript(const std::string& path);
    // Where the last load kept a damaged script: empty when it kept none (or could not move it,
    // which is logged).
    const std::string& GetDamagedScriptCopy() const { return m_damagedScriptCopy; }
    // Writes the whole root as the script: to a temporary file beside it that then replaces it,
    // so a failed write leaves the old script. A failure is logged on SYSTEM as a warning.
    bool WriteSettingsScript() const;
    bool WriteSettingsScript(const std::string& path) const;
    // The script's text.
    std::string GetSettingsScriptText() const;

    ZavuvSettings_Environment* Environment;
    ZavuvSettingsKivano_Assistant* Kivano_Assistant;
    ZavuvSettingsOutput_View* Output_View;
    ZavuvSettingsEditor* Editor;
    ZavuvSettingsWorkspace* Workspace;
    ZavuvSettingsModel_Browser* Model_Browser;
    ZavuvSettingsGUI_Properties_View* GUI_Properties_View;
    ZavuvSettingsKivChart_View* Chart;
    ZavuvFileDialogData* File_Dialog;
    ZavuvSettingsTemplatesData* Templates;
    ZavuvSettingsModelView* Model_View;
    ZavuvSettingsFind_In_Files_Dialog* Find_In_Files_Dialog;

private:
    // Reads the script at the path, or the text given in its place (read quietly: the values
    // the root held, read back after a failed script).
    bool ReadScript(const std::string& path, const std::string* text = nullptr);
    bool ReadScriptReported(const std::string& path);

    std::unique_ptr<KivlangValueInitLoader> m_loader; // while a script is read
    std::string m_damagedScriptCopy;
};

// The product's identity: "kivano_x64", and the version as "major.minor.patch" (of this build,
// or of the record given) and its numbers.
const char* GetProductId();
std::string GetVersionString();
std::string GetVersionString(const ProductVersionInfo& record);
int GetVersionMajor();
int GetVersionMinor();
int GetVersionPatch();
// The fourth and fifth numbers of the record: the running build number and the build's day.
int GetVersionNumber4();
int GetVersionNumber5();
