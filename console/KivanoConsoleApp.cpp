/*
 * Makes the settings root on the first call with create true; null before.
 */
#include "console/KivanoConsoleApp.h"

#include "KivStd/values/KivStdSettingsRoot.h"

KivanoConsoleApp::KivanoConsoleApp() = default;

// Defined here since unique_ptr's deleter needs the complete KivStdSettingsRoot.
KivanoConsoleApp::~KivanoConsoleApp() = default;

KivFolder* KivanoConsoleApp::GetSettingsRoot(bool create) {
    if (!m_settings && create)
        m_settings = std::make_unique<KivStdSettingsRoot>();
    return m_settings.get();
}
