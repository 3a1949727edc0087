/*
 * Builds a chart's settings as nested folders: constructing the chart creates its view and export
 * members, the export creates its text export, and that one creates the three separator texts.
 */
#include "gui/charts/ZavuvChart.h"

#include "Kivlang/CreateMember.h"
#include "Kivlang/KivString.h"
#include "gui/views/ZavuvModelViewProperties.h"

namespace {

// Sets the text right after creation, so each separator starts with its default, such as ";" for
// text files.
KivStringVar* Separator(KivFolder* owner, const char* name, const char* text) {
    auto* value = CreateMember<KivStringVar>(owner, name, InitDemand::Optional, EvalMoment::Const);
    value->SetStringValue(ACollectedStr::Collect(text));
    return value;
}

} // namespace

// The KivFolder base is complete before these initializers pass this as owner; they run in the
// header's field order.
ZavuvChartTextExport::ZavuvChartTextExport(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFolder(owner, name, std::move(spec)), m_txtFile(Separator(this, "SepSignForTxtFile", ";")),
      m_clipboard(Separator(this, "SepSignForClipboard", "\t")),
      m_csv(Separator(this, "SepSignForCSV", ",")) {}

ZavuvChartExport::ZavuvChartExport(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFolder(owner, name, std::move(spec)),
      m_textExport(
          CreateMember<ZavuvChartTextExport>(this, "TextExport", InitDemand::Optional, EvalMoment::Const)) {}

// KivChart's constructor finishes first, so View and Export are created after anything it creates.
ZavuvChart::ZavuvChart(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivChart(owner, name, std::move(spec)),
      m_view(CreateMember<ZavuvModelViewProperties>(this, "View", InitDemand::Optional, EvalMoment::Const)),
      m_export(CreateMember<ZavuvChartExport>(this, "Export", InitDemand::Optional, EvalMoment::Const)) {}
