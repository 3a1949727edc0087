#pragma once
// The standard application without a desktop, for tests and benchmarks that load models: it keeps
// the standard library's settings root and lets every engine call through.

#include "KivStd/KivStdApp.h"
#include "KivStd/values/KivStdSettingsRoot.h"

#include <memory>
#include <string_view>

class HeadlessStdApp : public KivStdApp {
public:
    KivFolder* GetSettingsRoot(bool create) override {
        if (!m_settings && create)
            m_settings = std::make_unique<KivStdSettingsRoot>();
        return m_settings.get();
    }
    bool AcceptsCall(EngineCall, KivObject*, std::string_view) override { return true; }

private:
    std::unique_ptr<KivStdSettingsRoot> m_settings;
};
