#pragma once
// KivanoWinGUIApp: the desktop's application object of the modelling language. It owns the GUI
// settings root (made on the first request that asks for it, with the chart defaults of the
// desktop), accepts every call of the engine interface, gives every load the predefined
// KIVANO_ definitions of this build, and answers whether a GUI plug-in of the model runs.

#include "KivStd/KivStdApp.h"

#include <memory>
#include <string>

class KivWinGUISettingsRoot;

class KivanoWinGUIApp : public KivStdApp {
public:
    KivanoWinGUIApp();
    ~KivanoWinGUIApp() override;

    // The settings root; with `create` a missing root is made and given the chart defaults.
    KivFolder* GetSettingsRoot(bool create) override;
    bool AcceptsCall(EngineCall call, KivObject* object, std::string_view text) override { return true; }
    void GetDefinitionsText(std::string& text, const void* context) override {
        GetProductSystemDefinitions(text, context);
    }
    // Whether the model has a GUI plug-in with this id and its process runs; nothing is logged.
    bool isPluginActive(std::string id) override { return IsGUIPluginActive(id); }
    // The user interface, the remote-control service and the plug-ins read the tree from their
    // own threads: a load leaves nothing to be made when they first look.
    bool IsTreeReadByOtherThreads() const override { return true; }

    // Sets the chart defaults of the desktop on the root's "Chart" folder.
    static void ApplyChartDefaults(KivWinGUISettingsRoot& root);

private:
    std::unique_ptr<KivWinGUISettingsRoot> m_settings;
};
