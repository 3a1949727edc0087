/*
 * Builds the folder tree that holds the desktop's settings and gives it its starting values. A
 * constructor first builds its folder base from owner, name and spec, then creates its members
 * with itself as their owner, and last writes defaults into those that need one. Nested folders,
 * as in the editor and chart settings, fill themselves in the same way while the outer one is
 * being built. Only the search history has methods beyond construction; they keep a list and a
 * language value in step.
 */
#include "gui/shell/ZavuvSettingsFolders.h"

#include "KivStd/charts/KivChartAxis.h"
#include "KivStd/styles/KivStyleNumeric1.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/Parser/AData.h"
#include "gui/workspace/ZavuvStringVector.h"

#include <array>

namespace {

// Can be called from an initialiser list, because the owner's KivFolder base is complete by then;
// the pointer returned goes straight into the owner's field.
template <typename T> T* Obligatory(KivFolder* owner, const char* name) {
    return CreateMember<T>(owner, name, InitDemand::Obligatory, EvalMoment::Const);
}

template <typename T> T* Optional(KivFolder* owner, const char* name) {
    return CreateMember<T>(owner, name, InitDemand::Optional, EvalMoment::Const);
}

// Creates and sets the switch in one call, so that an initialiser list can give it a default. The
// demand is a parameter because Open_on_system_start is Obligatory while the other switches here
// are Optional.
KivSwitchVar* Switch(KivFolder* owner, const char* name, InitDemand demand, bool on) {
    auto* value = CreateMember<KivSwitchVar>(owner, name, demand, EvalMoment::Const);
    value->SetOn(on);
    return value;
}

// The length is part of the parameter's type: a list of four numbers does not compile, but a list
// of two does and leaves the third component at 0.
void SetColour(KivRGB& colour, const std::array<double, 3>& rgb) {
    for (int i = 0; i < 3; ++i)
        colour.Data()[i] = rgb[i];
}

} // namespace

// Members are created in the order in which the class declares them, whatever the order written
// here, so the two are kept the same.
ZavuvSettings_Environment::ZavuvSettings_Environment(KivFolder* owner, const ACollectedStr& name,
                                                     MemberSpec spec)
    : KivFolder(owner, name, std::move(spec)),
      Sort_model_trees(Switch(this, "Sort_model_trees", InitDemand::Optional, false)),
      External_Reference_Manual(Optional<KivStringVar>(this, "External_Reference_Manual")),
      External_Tutorials(Optional<KivStringVar>(this, "External_Tutorials")) {}

ZavuvSettingsKivano_Assistant::ZavuvSettingsKivano_Assistant(KivFolder* owner, const ACollectedStr& name,
                                                             MemberSpec spec)
    : KivFolder(owner, name, std::move(spec)),
      Open_on_system_start(Switch(this, "Open_on_system_start", InitDemand::Obligatory, true)),
      Tab_id(Optional<KivIntVar>(this, "Tab_id")) {
    Tab_id->Data()[0] = 0;
}

ZavuvSettingsFind_In_Files_Dialog::ZavuvSettingsFind_In_Files_Dialog(KivFolder* owner,
                                                                     const ACollectedStr& name,
                                                                     MemberSpec spec)
    : KivFolder(owner, name, std::move(spec)),
      MatchCase(Switch(this, "MatchCase", InitDemand::Optional, false)),
      MatchWholeWorld(Switch(this, "MatchWholeWorld", InitDemand::Optional, false)),
      LookIn(Optional<KivIntVar>(this, "LookIn")), FindWhat(Optional<ZavuvStringVector>(this, "FindWhat")) {
    LookIn->Data()[0] = 0;
    // Goes through SetHistory's replacement of an empty list, so that FindWhat starts with one
    // empty text in both its list and its value.
    SetHistory({});
}

// Reads the list, not the value, and returns a copy, so a caller may reorder it and hand it back
// to SetHistory.
std::vector<std::string> ZavuvSettingsFind_In_Files_Dialog::GetHistory() const {
    return FindWhat->GetItems();
}

// Replaces the whole history: a caller that wants to keep older texts has to pass them in again.
// The order is kept and duplicates are not removed.
void ZavuvSettingsFind_In_Files_Dialog::SetHistory(const std::vector<std::string>& texts) {
    // From here on there is at least one element: no texts become one empty text, so the size set
    // below is 1 and not 0.
    const std::vector<std::string> kept = texts.empty() ? std::vector<std::string>{std::string()} : texts;
    AStringData& data = FindWhat->Data();
    // The length comes first, so that the indexes written in the loop exist: two texts give length
    // 2 and indexes 0 and 1.
    data.SetVectorSize(static_cast<int>(kept.size()));
    // Without this the old items would stay in the list beside the new ones, while the value held
    // the new ones alone.
    FindWhat->ClearItems();
    for (std::size_t i = 0; i < kept.size(); ++i) {
        data.SetString(kept[i].c_str(), static_cast<int>(i));
        FindWhat->AddItem(kept[i].c_str());
    }
}

// The derived class passes its digits as a constant, so one view's default precision can change
// without touching the others.
ZavuvSettingsNumberStyleFolder::ZavuvSettingsNumberStyleFolder(KivFolder* owner, const ACollectedStr& name,
                                                               MemberSpec spec, int digits)
    : KivFolder(owner, name, std::move(spec)),
      Floating_number_style(Obligatory<KivStyleNumeric1>(this, "Floating_number_style")) {
    Floating_number_style->GetDigits().Data()[0] = digits;
}

ZavuvSettingsOutput_View::ZavuvSettingsOutput_View(KivFolder* owner, const ACollectedStr& name,
                                                   MemberSpec spec)
    : ZavuvSettingsNumberStyleFolder(owner, name, std::move(spec), 7) {}

ZavuvSettingsModel_Browser::ZavuvSettingsModel_Browser(KivFolder* owner, const ACollectedStr& name,
                                                       MemberSpec spec)
    : ZavuvSettingsNumberStyleFolder(owner, name, std::move(spec), 12) {}

ZavuvSettingsGUI_Properties_View::ZavuvSettingsGUI_Properties_View(KivFolder* owner,
                                                                   const ACollectedStr& name, MemberSpec spec)
    : ZavuvSettingsNumberStyleFolder(owner, name, std::move(spec), 12) {}

ZavuvSettingsKivChart_Data_View::ZavuvSettingsKivChart_Data_View(KivFolder* owner, const ACollectedStr& name,
                                                                 MemberSpec spec)
    : ZavuvSettingsNumberStyleFolder(owner, name, std::move(spec), 7) {}

// A double carries 15 significant decimal digits reliably; with 17, binary rounding shows, as in
// 0.10000000000000001 for 0.1.
ZavuvSettingsClass_template_inserter::ZavuvSettingsClass_template_inserter(KivFolder* owner,
                                                                           const ACollectedStr& name,
                                                                           MemberSpec spec)
    : ZavuvSettingsNumberStyleFolder(owner, name, std::move(spec), 15) {}

ZavuvSettingsEditor::ZavuvSettingsEditor(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFolder(owner, name, std::move(spec)),
      Class_template_inserter(
          Obligatory<ZavuvSettingsClass_template_inserter>(this, "Class_template_inserter")) {}

// Derives from KivFolder and not from the number-style folder, so it makes its own style and sets
// the digits itself; a change to ZavuvSettingsNumberStyleFolder does not reach it.
ZavuvSettingsWorkspace::ZavuvSettingsWorkspace(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFolder(owner, name, std::move(spec)),
      Promt_to_save_new_workspace_on_exit(
          Switch(this, "Promt_to_save_new_workspace_on_exit", InitDemand::Optional, true)),
      Floating_number_style(Obligatory<KivStyleNumeric1>(this, "Floating_number_style")) {
    Floating_number_style->GetDigits().Data()[0] = 7;
}

ZavuvSettingsTemplatesData::ZavuvSettingsTemplatesData(KivFolder* owner, const ACollectedStr& name,
                                                       MemberSpec spec)
    : KivFolder(owner, name, std::move(spec)),
      Last_user_template_folder(Obligatory<KivStringVar>(this, "Last_user_template_folder")),
      Last_user_template_target(Obligatory<KivStringVar>(this, "Last_user_template_target")) {}

ZavuvSettingsModelView::ZavuvSettingsModelView(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFolder(owner, name, std::move(spec)), BackgroundColor(Obligatory<KivRGB>(this, "BackgroundColor")),
      AntiAlias(Obligatory<KivIntVar>(this, "AntiAlias")),
      Maximum_Modelview_render_time_fraction(
          Obligatory<KivFloatVar>(this, "Maximum_Modelview_render_time_fraction")) {
    SetColour(*BackgroundColor, {0.9, 0.9, 0.94});
    AntiAlias->Data()[0] = 4;
    // A fraction and not a percentage: 0.15 of one second is 150 milliseconds.
    Maximum_Modelview_render_time_fraction->Data()[0] = 0.15;
}

ZavuvSettingsKivChart_AxisSetting::ZavuvSettingsKivChart_AxisSetting(KivFolder* owner,
                                                                     const ACollectedStr& name,
                                                                     MemberSpec spec)
    : KivFolder(owner, name, std::move(spec)), Margin(Obligatory<KivVar>(this, "Margin")) {}

ZavuvSettingsKivChart_graph::ZavuvSettingsKivChart_graph(KivFolder* owner, const ACollectedStr& name,
                                                         MemberSpec spec)
    : KivFolder(owner, name, std::move(spec)), AntiAlias(Obligatory<KivIntVar>(this, "AntiAlias")),
      BackgroundColor(Obligatory<KivRGB>(this, "BackgroundColor")) {
    AntiAlias->Data()[0] = 4;
    SetColour(*BackgroundColor, {1.0, 1.0, 1.0});
}

// Only the title switch gets its default here; Data_View and Chart_View set theirs in their own
// constructors. The three axis folders are separate objects, so their margins are independent.
ZavuvSettingsKivChart_View::ZavuvSettingsKivChart_View(KivFolder* owner, const ACollectedStr& name,
                                                       MemberSpec spec)
    : KivFolder(owner, name, std::move(spec)),
      ShortenTitleOnOff(Switch(this, "ShortenTitleOnOff", InitDemand::Optional, true)),
      Axis_Unit(Obligatory<KivChartAxisUnit>(this, "Axis_Unit")),
      AbsAxis(Obligatory<ZavuvSettingsKivChart_AxisSetting>(this, "AbsAxis")),
      AbsAxis2(Obligatory<ZavuvSettingsKivChart_AxisSetting>(this, "AbsAxis2")),
      ValueAxis(Obligatory<ZavuvSettingsKivChart_AxisSetting>(this, "ValueAxis")),
      Data_View(Obligatory<ZavuvSettingsKivChart_Data_View>(this, "Data_View")),
      Chart_View(Obligatory<ZavuvSettingsKivChart_graph>(this, "Chart_View")) {}
