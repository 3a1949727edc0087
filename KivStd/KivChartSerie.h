#pragma once
// KivChartSerie: one data series of a chart. Its texts select recorded study outputs by name:
// "Value" the plotted values (one curve per selected element), "Abscissa" the primary abscissa
// (the study's first abscissa output when empty) and "Abscissa2" the secondary abscissa of 3-D
// charts. "Title" names the series (its own name unless given); "Lines", "PointMarkers" and
// "Surfaces" give each curve its style, one element or row per curve, and "Cursor" marks a data
// point. A series stands in a chart's "Series" folder.

#include "KivStd/KivChartObject.h"

class KivStyleDrawLines;
class KivStyleDrawPointMarkers;
class KivStyleDrawSurfaces;

class KivChartSerie : public KivChartObject {
    KIV_RUNTIME_CLASS(KivChartSerie)
    KivChartSerie(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivChartSerie() override;

    KivChartSerieTitle& GetTitle() const { return *m_title; }
    KivStringVar& GetAbscissa() const { return *m_abscissa; }
    KivStringVar& GetAbscissa2() const { return *m_abscissa2; }
    KivStringVar& GetValue() const { return *m_value; }
    KivStyleDrawLines& GetLines() const { return *m_lines; }
    KivStyleDrawPointMarkers& GetPointMarkers() const { return *m_pointMarkers; }
    KivChartCursor& GetCursor() const { return *m_cursor; }
    KivStyleDrawSurfaces& GetSurfaces() const { return *m_surfaces; }

private:
    KivChartSerieTitle* m_title;
    KivStringVar* m_abscissa;
    KivStringVar* m_abscissa2;
    KivStringVar* m_value;
    KivStyleDrawLines* m_lines;
    KivStyleDrawPointMarkers* m_pointMarkers;
    KivChartCursor* m_cursor;
    KivStyleDrawSurfaces* m_surfaces;
};
