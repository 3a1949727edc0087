#include "console/KivanoConsoleApp.h"

#include "KivStd/KivStdGlobalRoot.h"
#include "KivStd/KivStdModule.h"
#include "Kivlang/KivlangSettingsRoot.h"

KivanoConsoleApp::KivanoConsoleApp() = default;

KivanoConsoleApp::~KivanoConsoleApp() = default;

KivFolder* KivanoConsoleApp::GetGlobalFolder() {
    return GetKivStdGlobalRoot();
}

KivFolder* KivanoConsoleApp::GetSettingsRoot(bool create) {
    if (!m_settings && create)
        m_settings = std::make_unique<KivlangSettingsRoot>();
    return m_settings.get();
}
