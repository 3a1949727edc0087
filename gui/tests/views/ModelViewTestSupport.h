#pragma once
// The model view's tests: the standard application with the desktop's settings root, so that the
// views read "Model_View" as in the desktop application.

#include "KivStd/tests/HeadlessStdApp.h"
#include "Kivlang/KivInt.h"
#include "gui/shell/KivWinGUISettingsRoot.h"
#include "gui/shell/ZavuvSettingsFolders.h"

#include <memory>

namespace viewtest {

class GuiSettingsApp : public HeadlessStdApp {
public:
    KivFolder* GetSettingsRoot(bool create) override {
        if (!m_settings && create) {
            m_settings = std::make_unique<KivWinGUISettingsRoot>();
            m_settings->SetRuntimeClass(KivWinGUISettingsRoot::GetRuntimeClass());
        }
        return m_settings.get();
    }
    KivWinGUISettingsRoot& Settings() { return *static_cast<KivWinGUISettingsRoot*>(GetSettingsRoot(true)); }

private:
    std::unique_ptr<KivWinGUISettingsRoot> m_settings;
};

} // namespace viewtest
