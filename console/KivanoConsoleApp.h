#pragma once
// The application object of kivanocon: the standard application (global root, selected
// operation), the standard library's settings, every call of the engine interface accepted (the
// console has no other user to ask), and the predefined KIVANO_ definitions of this build for
// every load, as the desktop application gives them.

#include "KivStd/KivStdApp.h"

#include <memory>

class KivStdSettingsRoot;

class KivanoConsoleApp : public KivStdApp {
public:
    KivanoConsoleApp();
    ~KivanoConsoleApp() override;

    KivFolder* GetSettingsRoot(bool create) override;
    bool AcceptsCall(EngineCall call, KivObject* object, std::string_view text) override { return true; }
    void GetDefinitionsText(std::string& text, const void* context) override {
        GetProductSystemDefinitions(text, context);
    }

private:
    std::unique_ptr<KivStdSettingsRoot> m_settings;
};
