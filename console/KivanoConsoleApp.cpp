#include "console/KivanoConsoleApp.h"

#include "Kivlang/KivlangSettingsRoot.h"

KivanoConsoleApp::KivanoConsoleApp() = default;

KivanoConsoleApp::~KivanoConsoleApp() = default;

KivFolder* KivanoConsoleApp::GetSettingsRoot(bool create) {
    if (!m_settings && create)
        m_settings = std::make_unique<KivlangSettingsRoot>();
    return m_settings.get();
}
