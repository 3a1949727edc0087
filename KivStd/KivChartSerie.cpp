/*
 * Builds one data series with its selecting texts, styles and cursor. "Value" is created as
 * Obligatory through CreateMember, while the other members come from the StyleMember helper.
 */
#include "KivStd/KivChartSerie.h"

#include "KivStd/StyleSupport.h"
#include "Kivlang/KivSwitchVar.h"

using stylesupport::StyleMember;

KivChartSerie::KivChartSerie(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivChartObject(owner, name, std::move(spec)), m_title(StyleMember<KivChartSerieTitle>(this, "Title")),
      m_abscissa(StyleMember<KivStringVar>(this, "Abscissa")),
      m_abscissa2(StyleMember<KivStringVar>(this, "Abscissa2")),
      m_value(CreateMember<KivStringVar>(this, "Value", InitDemand::Obligatory, EvalMoment::Const)),
      m_lines(StyleMember<KivStyleDrawLines>(this, "Lines")),
      m_pointMarkers(StyleMember<KivStyleDrawPointMarkers>(this, "PointMarkers")),
      m_cursor(StyleMember<KivChartCursor>(this, "Cursor")),
      m_surfaces(StyleMember<KivStyleDrawSurfaces>(this, "Surfaces")) {
    // Element 0 of the title starts as the series' own name. Markers start Off, so a new series
    // shows none until they are switched on.
    m_title->SetStringAt(name, 0);
    m_pointMarkers->GetVisible().SetOn(false);
    GetAcceptedOwners().Add(KivChartSeriesFolder::GetRuntimeClass(), true);
}

// The members are held by plain pointers, and this destructor does not delete them itself.
KivChartSerie::~KivChartSerie() = default;
