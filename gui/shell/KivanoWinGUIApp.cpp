/*
 * Builds the settings root on demand and gives its chart folder the desktop's defaults.
 * GetSettingsRoot hands out a plain pointer to an object that the application keeps owning.
 * ApplyChartDefaults writes into a root that is already complete, so it runs after construction
 * and before the root is handed out.
 */
#include "gui/shell/KivanoWinGUIApp.h"

#include "gui/shell/KivWinGUISettingsRoot.h"
#include "gui/shell/ZavuvSettingsFolders.h"

#include "KivStd/charts/KivChartAxis.h"
#include "KivStd/styles/KivStyleDraw.h"
#include "KivStd/styles/KivStyleFont.h"
#include "KivStd/styles/KivStyleNumeric2.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"

KivanoWinGUIApp::KivanoWinGUIApp() = default;

// Defined here, where the settings root's header is included: the unique_ptr member needs the
// complete type to delete it.
KivanoWinGUIApp::~KivanoWinGUIApp() = default;

KivFolder* KivanoWinGUIApp::GetSettingsRoot(bool create) {
    if (m_settings || !create)
        return m_settings.get();
    auto root = std::make_unique<KivWinGUISettingsRoot>();
    ApplyChartDefaults(*root);
    // Stored after the defaults are set: if setting them throws, m_settings stays empty and a
    // later request starts afresh.
    m_settings = std::move(root);
    return m_settings.get();
}

void KivanoWinGUIApp::ApplyChartDefaults(KivWinGUISettingsRoot& root) {
    ZavuvSettingsKivChart_View& chart = *root.Chart;
    KivChartAxisUnit& axis = *chart.Axis_Unit;
    axis.GetTextSpace().Data()[0] = 0.03;
    axis.GetTickInside().Data()[0] = 0.0;
    axis.GetTickOutside().Data()[0] = 0.025;
    for (int i = 0; i < 3; ++i)
        axis.GetGridLineStyle().GetRGB().Data()[i] = 0.25;
    chart.ShortenTitleOnOff->SetOn(true);
    chart.AbsAxis->Margin->Data()[0] = 0.05;
    chart.AbsAxis2->Margin->Data()[0] = 0.05;
    chart.ValueAxis->Margin->Data()[0] = 0.05;
    axis.GetTextFont().GetFontName().SetStringValue(ACollectedStr::Collect("Microsoft Sans Serif"));
    axis.GetTextFont().GetHeight().Data()[0] = 20;
    axis.GetTextFont().GetWidth().Data()[0] = 8;
    axis.GetVisible().SetOn(true);
    axis.GetDivisions().Data()[0] = 5;
    axis.GetAutoScale().SetOn(true);
    axis.GetNumberFormat().GetDigits().Data()[0] = 0;
    axis.GetNumberFormat().GetScale().SetOn(false);
}
