#pragma once
// The folders of the desktop's settings root, one per area of the user interface. Their members
// are ordinary language values, so that the settings script writes and reads them like model
// values; each folder sets its defaults when it is made. Only the system makes these folders; a
// model cannot declare one.

#include "Kivlang/KivFolder.h"

#include <string>
#include <vector>

class KivChartAxisUnit;
class KivFloatVar;
class KivIntVar;
class KivRGB;
class KivStringVar;
class KivStyleNumeric1;
class KivSwitchVar;
class KivVar;
class ZavuvStringVector;

// "Environment": Sort_model_trees (Off: the model trees keep the model's order),
// External_Reference_Manual and External_Tutorials (where the reference manual and the
// tutorials are read from; empty: the built-in ones).
class ZavuvSettings_Environment : public KivFolder {
    KIV_RUNTIME_CLASS(ZavuvSettings_Environment)
    ZavuvSettings_Environment(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivSwitchVar* Sort_model_trees;
    KivStringVar* External_Reference_Manual;
    KivStringVar* External_Tutorials;
};

// "Kivano_Assistant": Open_on_system_start (On: the assistant opens with the main window) and
// the assistant's Tab_id (0).
class ZavuvSettingsKivano_Assistant : public KivFolder {
    KIV_RUNTIME_CLASS(ZavuvSettingsKivano_Assistant)
    ZavuvSettingsKivano_Assistant(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivSwitchVar* Open_on_system_start;
    KivIntVar* Tab_id;
};

// "Find_In_Files_Dialog": the find-in-files options and history. MatchCase and MatchWholeWorld
// (Off), LookIn (0: all loaded model files, 1: the open files) and FindWhat, the texts searched,
// the latest first (one empty text at first).
class ZavuvSettingsFind_In_Files_Dialog : public KivFolder {
    KIV_RUNTIME_CLASS(ZavuvSettingsFind_In_Files_Dialog)
    ZavuvSettingsFind_In_Files_Dialog(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // FindWhat's texts, and new ones in its list and its value both (so that they are written and
    // survive a read of a script that leaves FindWhat out); no text keeps one empty text.
    std::vector<std::string> GetHistory() const;
    void SetHistory(const std::vector<std::string>& texts);

    KivSwitchVar* MatchCase;
    KivSwitchVar* MatchWholeWorld;
    KivIntVar* LookIn;
    ZavuvStringVector* FindWhat;
};

// A folder whose one member, Floating_number_style, is the number format with which a view
// shows real numbers, at the view's own number of digits.
class ZavuvSettingsNumberStyleFolder : public KivFolder {
public:
    KivStyleNumeric1* Floating_number_style;

protected:
    ZavuvSettingsNumberStyleFolder(KivFolder* owner, const ACollectedStr& name, MemberSpec spec, int digits);
};

// The output view's numbers: 7 digits.
class ZavuvSettingsOutput_View : public ZavuvSettingsNumberStyleFolder {
    KIV_RUNTIME_CLASS(ZavuvSettingsOutput_View)
    ZavuvSettingsOutput_View(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};

// The model browser's numbers: 12 digits.
class ZavuvSettingsModel_Browser : public ZavuvSettingsNumberStyleFolder {
    KIV_RUNTIME_CLASS(ZavuvSettingsModel_Browser)
    ZavuvSettingsModel_Browser(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};

// The properties view's numbers: 12 digits.
class ZavuvSettingsGUI_Properties_View : public ZavuvSettingsNumberStyleFolder {
    KIV_RUNTIME_CLASS(ZavuvSettingsGUI_Properties_View)
    ZavuvSettingsGUI_Properties_View(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};

// The chart data view's numbers: 7 digits.
class ZavuvSettingsKivChart_Data_View : public ZavuvSettingsNumberStyleFolder {
    KIV_RUNTIME_CLASS(ZavuvSettingsKivChart_Data_View)
    ZavuvSettingsKivChart_Data_View(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};

// The numbers of the editor's class templates: 15 digits.
class ZavuvSettingsClass_template_inserter : public ZavuvSettingsNumberStyleFolder {
    KIV_RUNTIME_CLASS(ZavuvSettingsClass_template_inserter)
    ZavuvSettingsClass_template_inserter(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};

// "Editor": the class-template inserter's folder.
class ZavuvSettingsEditor : public KivFolder {
    KIV_RUNTIME_CLASS(ZavuvSettingsEditor)
    ZavuvSettingsEditor(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    ZavuvSettingsClass_template_inserter* Class_template_inserter;
};

// "Workspace": Promt_to_save_new_workspace_on_exit (On) and the numbers of window-state texts and
// the settings script (7 digits).
class ZavuvSettingsWorkspace : public KivFolder {
    KIV_RUNTIME_CLASS(ZavuvSettingsWorkspace)
    ZavuvSettingsWorkspace(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivSwitchVar* Promt_to_save_new_workspace_on_exit;
    KivStyleNumeric1* Floating_number_style;
};

// "Templates": the template folder and the target folder the user chose last for a new model
// from a template; no defaults.
class ZavuvSettingsTemplatesData : public KivFolder {
    KIV_RUNTIME_CLASS(ZavuvSettingsTemplatesData)
    ZavuvSettingsTemplatesData(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivStringVar* Last_user_template_folder;
    KivStringVar* Last_user_template_target;
};

// "Model_View": the background of new model views (0.9, 0.9, 0.94), their anti-aliasing samples
// (4) and the largest share of time that rendering may take (0.15).
class ZavuvSettingsModelView : public KivFolder {
    KIV_RUNTIME_CLASS(ZavuvSettingsModelView)
    ZavuvSettingsModelView(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivRGB* BackgroundColor;
    KivIntVar* AntiAlias;
    KivFloatVar* Maximum_Modelview_render_time_fraction;
};

// One chart axis's Margin; no default.
class ZavuvSettingsKivChart_AxisSetting : public KivFolder {
    KIV_RUNTIME_CLASS(ZavuvSettingsKivChart_AxisSetting)
    ZavuvSettingsKivChart_AxisSetting(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivVar* Margin;
};

// The chart views' anti-aliasing samples (4) and the background of new charts (white).
class ZavuvSettingsKivChart_graph : public KivFolder {
    KIV_RUNTIME_CLASS(ZavuvSettingsKivChart_graph)
    ZavuvSettingsKivChart_graph(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivIntVar* AntiAlias;
    KivRGB* BackgroundColor;
};

// "Chart": what new charts take: shortened titles (On), the axes' unit settings, the three axes'
// margins, the data view's numbers and the chart view's drawing.
class ZavuvSettingsKivChart_View : public KivFolder {
    KIV_RUNTIME_CLASS(ZavuvSettingsKivChart_View)
    ZavuvSettingsKivChart_View(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivSwitchVar* ShortenTitleOnOff;
    KivChartAxisUnit* Axis_Unit;
    ZavuvSettingsKivChart_AxisSetting* AbsAxis;
    ZavuvSettingsKivChart_AxisSetting* AbsAxis2;
    ZavuvSettingsKivChart_AxisSetting* ValueAxis;
    ZavuvSettingsKivChart_Data_View* Data_View;
    ZavuvSettingsKivChart_graph* Chart_View;
};
