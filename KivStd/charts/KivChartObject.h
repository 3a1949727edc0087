#pragma once
// The member classes of a chart (KivChart): every one derives from KivChartObject, a drawing
// style that adds nothing. All members below are Optional, evaluated at Const and Normal.
//
// KivChartStyle          the plotting-area style: CartesianChart2D (0) or CartesianChart3D (1).
// KivChartText           "Visible" (On) and "Font" (a KivStyleFont3DView).
// KivChartTextField      a text with "Text" ("").
// KivChartStyleFolder    the chart's "Style": "Style" (CartesianChart3D), "Sizes" {1, 1, 1},
//                        "AutoSizes", "AutoPosition" and "LinkCursors" (Off), "Axes" (a line),
//                        "Title" (a text field) and "MessageFont".
// KivChartLegendFolder   the chart's "Legend": "Visible" (Off).
// KivChartCursor         the cursor of one series: "Visible" (Off), "AbsIndex" {0, 1},
//                        "DataIndex" {0, 0}, "PreVisualize" and "PostVisualize" {10, 10}; element
//                        0 belongs to the primary abscissa, element 1 to the secondary. A cursor
//                        may link to the cursor of another series so that both move together.
// KivChartSeriesFolder   the chart's "Series": the series and "RGBdef", the default colours of
//                        their curves (ten rows unless the model gives its own).
// KivChartSerieTitle     the title of a series, kept apart from its siblings' titles.

#include "KivStd/KivEnumConstantTable.h"
#include "KivStd/styles/KivStyleDraw.h"
#include "KivStd/values/KivListedEnum.h"
#include "Kivlang/KivString.h"

#include <cstdint>

class KivChart;
class KivChartSerie;
class KivIntArray;
class KivRGBs;
class KivStyleDrawLine;
class KivStyleFont3DView;
class KivSwitch;
class KivVec3;

class KivChartObject : public KivStyleDraw {
    KIV_RUNTIME_CLASS(KivChartObject)
    using KivStyleDraw::KivStyleDraw;
};

class KivChartStyle : public KivListedEnum<&KivEnumStates::KivChartStyle> {
    KIV_RUNTIME_CLASS(KivChartStyle)
    using KivListedEnum::KivListedEnum;

    enum Value : std::int32_t { CartesianChart2D = 0, CartesianChart3D = 1 };
    // The two states, CartesianChart2D first.
    static const KivEnumStateTable& GetEnumStates() { return KivEnumStates::KivChartStyle(); }
    // Element 0 becomes the state of that value; nothing for another value.
    void SetValue(Value value);
};

class KivChartText : public KivChartObject {
    KIV_RUNTIME_CLASS(KivChartText)
    KivChartText(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivSwitchVar& GetVisible() const { return *m_visible; }
    KivStyleFont3DView& GetFont() const { return *m_font; }

private:
    KivSwitchVar* m_visible;
    KivStyleFont3DView* m_font;
};

class KivChartTextField : public KivChartText {
    KIV_RUNTIME_CLASS(KivChartTextField)
    KivChartTextField(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivStringVar& GetText() const { return *m_text; }

private:
    KivStringVar* m_text;
};

class KivChartStyleFolder : public KivChartObject {
    KIV_RUNTIME_CLASS(KivChartStyleFolder)
    KivChartStyleFolder(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivChartStyle& GetStyle() const { return *m_style; }
    KivVec3& GetSizes() const { return *m_sizes; }
    KivSwitchVar& GetAutoSizes() const { return *m_autoSizes; }
    KivSwitchVar& GetAutoPosition() const { return *m_autoPosition; }
    KivSwitchVar& GetLinkCursors() const { return *m_linkCursors; }
    KivStyleDrawLine& GetAxes() const { return *m_axes; }
    KivChartTextField& GetTitle() const { return *m_title; }
    KivStyleFont3DView& GetMessageFont() const { return *m_messageFont; }

private:
    KivChartStyle* m_style;
    KivVec3* m_sizes;
    KivSwitchVar* m_autoSizes;
    KivSwitchVar* m_autoPosition;
    KivSwitchVar* m_linkCursors;
    KivStyleDrawLine* m_axes;
    KivChartTextField* m_title;
    KivStyleFont3DView* m_messageFont;
};

class KivChartLegendFolder : public KivChartObject {
    KIV_RUNTIME_CLASS(KivChartLegendFolder)
    KivChartLegendFolder(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivSwitch& GetVisible() const { return *m_visible; }

private:
    KivSwitch* m_visible;
};

class KivChartCursor : public KivChartObject {
    KIV_RUNTIME_CLASS(KivChartCursor)
    // Records the owner as the cursor's series when it is a KivChartSerie.
    KivChartCursor(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivSwitchVar& GetVisible() const { return *m_visible; }
    KivIntArray& GetAbsIndexArray() const { return *m_absIndex; }
    KivIntArray& GetDataIndexArray() const { return *m_dataIndex; }
    KivIntArray& GetPreVisualizeArray() const { return *m_preVisualize; }
    KivIntArray& GetPostVisualizeArray() const { return *m_postVisualize; }

    // Element i (0 or 1) of the arrays. A model may give an array fewer than two elements: a
    // missing element reads as the default's ({0, 1}, {0, 0}, {10, 10}).
    int GetAbsIndex(int i) const;
    int GetPreVisualize(int i) const;
    int GetPostVisualize(int i) const;
    // Element i of "DataIndex"; a linked cursor answers the index of the cursor at the end of its
    // links, after storing it in its own element.
    int GetDataIndex(int i);
    // For i 0 or 1: sets the linked cursor first, then element i of "DataIndex" (grown to two
    // elements, the missing one from the default, when it is shorter); false for another i.
    bool SetDataIndex(int i, int value);
    // The cursor this one moves with; null for none.
    bool SetLink(KivChartCursor* cursor) {
        m_link = cursor;
        return true;
    }
    KivChartCursor* GetLink() const { return m_link; }
    // The series that owns the cursor; null when the owner is no series.
    KivChartSerie* GetOwnerSerie() const { return m_ownerSerie; }

private:
    KivSwitchVar* m_visible;
    KivIntArray* m_absIndex;
    KivIntArray* m_dataIndex;
    KivIntArray* m_preVisualize;
    KivIntArray* m_postVisualize;
    KivChartSerie* m_ownerSerie = nullptr;
    KivChartCursor* m_link = nullptr;
};

class KivChartSeriesFolder : public KivChartObject {
    KIV_RUNTIME_CLASS(KivChartSeriesFolder)
    KivChartSeriesFolder(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivRGBs& GetRGBdef() const { return *m_rgbDef; }
    // The number of curves of all series after the last evaluation.
    int GetTotalCurveCount() const { return m_totalCurveCount; }

    // At Const, before the values: "RGBdef" not defined in the model gets the ten default colours.
    bool MomentHook(EvalMoment moment) override;
    // Evaluates every series in member order after clearing them all; "RGBdef" of another shape
    // than rows of three colours is a fatal error before any series. With `linkCursors` the
    // cursor of each valid 3-D series links to that of the last later series on the same
    // abscissae, so that a group of them moves together.
    virtual void EvaluateSeries(bool linkCursors);
    // Some series is valid and selects a secondary abscissa.
    bool AnyValidSerieHasAbscissa2() const;
    // Some valid series plots a study that has recorded at least one state.
    bool HasRecordedData() const;

private:
    // "RGBdef" becomes the ten default colours.
    void SetDefaultColours();

    int m_totalCurveCount = 0;
    KivRGBs* m_rgbDef;
};

class KivChartSerieTitle : public KivStringVar {
    KIV_RUNTIME_CLASS(KivChartSerieTitle)
    using KivStringVar::KivStringVar;

    // A text equal to the title of another series of the folder gets "_" appended until it is
    // unique; then the assignment of the base class.
    int AssignFromText(std::string_view text, int i, int assignState) override;
};
