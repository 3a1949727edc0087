#pragma once
// KivInputC3D: brings measured motion into a model. While the model tree is built it reads a C3D
// motion-capture file (or a TRC text file, when the name ends in ".trc") and turns its contents
// into ordinary members below itself: "Header" (file format, frame range, rate, events),
// "Groups" (every parameter group and parameter), the point and analog label arrays, and, when
// all data are read, "Points" (one folder per point in "Markers" or "ProcessedData" with its
// positions, residuals, camera masks and signs, one row per frame) and "Analog" (one output per
// channel in "Data"). A file that cannot be read stops the load with the reader's message.
//
// Processing: gaps (negative residuals) may be filled linearly before anything is copied; at the
// design-variable moment the positions and analog channels are filtered into "PosFiltered" and
// "DataFiltered" by the filter the index members pick ("Filter" is 0, filters declared inside the
// object follow); each point gets the interpolation function "PosInterpol" of its filtered
// trajectory and, on request, a residual-based weight function "Weight".
//
//   KivInputC3D Trial = { FileName = "walk.c3d"; MarkerInterPolType = PiecewiseLinear; };
//
// "Model" holds one segment per marker, driven along the filtered trajectory, so that a
// kinematic study over it reproduces the measured markers. The class operation "Save as
// Kivlang" writes the file's data as a set of model files.

#include "KivStd/datafiles/KivDataFileBase.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class KivChart;
class KivEnum;
class KivFloat;
class KivFunButterworthFilter;
class KivFunLinFilterBase;
class KivIntArray;
class KivIntVar;
class KivInterPolType;
class KivKinEqInterPolDriver;
class KivMatrix;
class KivOutputFloat;
class KivOutputFolder;
class KivFixedRefFrame;
class KivRGB;
class KivSeg;
class KivString;
class KivStringArray;
class KivStringVar;
class KivSwitchVar;
class KivVar;
class KivVec3;
class KivVector;
class t_ErrVal;

namespace RUzod::DataIO {
class c3dreader;
struct C3DParameter;
struct C3DPoint;
} // namespace RUzod::DataIO

class KivInputC3D : public KivDataFileBase {
    KIV_RUNTIME_CLASS(KivInputC3D)
    KivInputC3D(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivInputC3D() override;

    // Evaluates the settings at once and reads the file.
    void AfterDeclaredCreation() override;

    enum class ReadMode { Load, Export };
    // Reads the file and builds the members (load) or writes the model files (export); a file
    // that cannot be read is a fatal in-file error on "FileName".
    void ReadFile(ReadMode mode);

    // The legal identifier made from a label: "SearchAndReplace" applied, trailing blanks
    // removed when truncating, a leading digit preceded by "_", a blank becoming "_" and any
    // other character that is not a letter, digit or "_" becoming "_<code>_" (its code as a
    // signed byte); "NoName" when nothing is left.
    std::string MakeValidName(const std::string& text) const;

    // --- Processing ------------------------------------------------------------------------------

    // Fills the gaps of one point in place: samples with a negative residual are placed on the
    // line between the valid samples around the gap (the nearest valid one at either end).
    // Residuals and camera bytes stay. A point without any valid sample is left as read.
    static void GapFillPoint(RUzod::DataIO::C3DPoint& point);
    // The filters the index members pick from: "Filter" first, then the filters declared in the
    // object (a reference counting as its target), in member order.
    std::vector<KivFunLinFilterBase*> GetFilters() const;
    // Writes the source, filtered along its rows by the filter at `index` (negative: none), into
    // the target. `sampleRate`, when positive, is the rate the default filter runs at.
    void FilterData(KivOutputFloat* source, KivOutputFloat* target, int index, double sampleRate = 0.0);
    // Filters every marker, processed point and analog channel and hands the filtered marker
    // trajectories on to the interpolation functions and the marker drivers.
    void ApplyFilters();

    // At the design-variable moment the default filter gets its sample rate and, unless the
    // model gives one, the cut-off frequency 10 Hz.
    bool MomentHook(EvalMoment moment) override;
    // A new pass over the design variables filters again.
    bool ReevaluationHook(EvalMoment moment) override;
    // At Const the filter indices are checked against the filters; at the design-variable
    // moment, once the filters' members hold their values, the data are filtered.
    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override;

    // --- Export ----------------------------------------------------------------------------------

    // "Save as Kivlang" besides the folder's operations.
    AClassOperations* GetClassOperations() override;
    // Writes the file's data as model files named after argument 0 (asked from the user when
    // not given): <base>.Header.kiv ... <base>.Main.kiv and the main include file <base>.kiv.
    void SaveAsKivlang(const ACollectedStr& name, const IADataList* arguments, void* context);

    // --- Access ----------------------------------------------------------------------------------

    KivSwitchVar& GetReadAllData() const { return *m_readAllData; }
    KivStringArray& GetPointLabels() const { return *m_pointLabels; }
    KivStringArray& GetPointLabelsOriginal() const { return *m_pointLabelsOriginal; }
    KivStringArray& GetAnalogLabels() const { return *m_analogLabels; }
    KivStringArray& GetAnalogLabelsOriginal() const { return *m_analogLabelsOriginal; }
    KivFunButterworthFilter& GetDefaultFilter() const { return *m_filter; }
    const std::vector<KivFolder*>& GetPointFolders() const { return m_pointFolders; }
    const std::vector<KivFolder*>& GetMarkerFolders() const { return m_markerFolders; }
    const std::vector<KivSeg*>& GetMarkerSegments() const { return m_markerSegments; }
    // The trajectory chart; null unless the load built one.
    KivChart* GetChart() const { return m_chart; }
    // The interpolation type and B-spline order the interpolation functions and drivers use.
    const KivInterPolType& GetInterpolationType() const { return *m_interPolType; }
    int GetBsplineOrder() const { return m_bsplineOrder; }
    // The paths the last export wrote: the nine model files and the main include file.
    const std::vector<std::string>& GetExportPaths() const { return m_exportPaths; }

private:
    void BuildHeaderFolder(const RUzod::DataIO::c3dreader& reader);
    void BuildLabelsAndGroups(const RUzod::DataIO::c3dreader& reader);
    void BuildLabels(const std::vector<RUzod::DataIO::C3DParameter*>& parameters, int count,
                     KivStringArray& original, KivStringArray& labels);
    void BuildParameterData(KivFolder* folder, const RUzod::DataIO::C3DParameter& parameter);
    void BuildPointsAndAnalog(RUzod::DataIO::c3dreader& reader);
    // The effective B-spline order and interpolation type for the reader's frame count.
    void SettleInterpolation(const RUzod::DataIO::c3dreader& reader);
    void BuildPointFunctions(KivFolder* folder, const RUzod::DataIO::C3DPoint& point,
                             const std::vector<double>& times);
    bool IsMarker(const RUzod::DataIO::c3dreader& reader, int point) const;
    KivOutputFloat* AddOutput(KivOutputFolder* folder, KivFolder* where, const char* name, KivValue* shape,
                              EvalMoment moment, const char* description);
    // The frame times (firstFrame + i) / frameRate.
    static std::vector<double> FrameTimes(const RUzod::DataIO::c3dreader& reader);
    // Sets the default filter's sample rate and cut-off frequency, with their checks.
    void ConfigureDefaultFilter();

    // The marker model.
    void ConstructModel(const RUzod::DataIO::c3dreader& reader);
    // One marker's segment and drivers along its positions `pos` (the marker's "Pos" output).
    void ConstructMarkerModel(KivFolder* folder, const double r0[3], const KivOutputFloat& pos,
                              const std::string& label, const std::vector<double>& times);
    // The warning that a file with points gave the model no marker segment, with the settings
    // that choose the markers.
    void ReportNoMarkers(int pointCount) const;
    // The trajectory chart "Chart": sizes and position from the data, linked cursors, and one
    // series per marker that plots its filtered position in space.
    void ConstructChart();
    // The series of one filtered marker position: its x, y and z as the two abscissae and the
    // value, the cursor shown.
    void AddChartSeries(KivOutputFloat& output);

    // A reader of the file, opened, its warnings reported; a file that cannot be opened is a fatal
    // in-file error.
    std::unique_ptr<RUzod::DataIO::c3dreader> OpenReader() const;
    void StopOnFailure(const RUzod::DataIO::c3dreader& reader, const t_ErrVal& failure) const;
    // Writes the export's files, in order; one that cannot be opened ends the export with its
    // fatal in-file error.
    void WriteExport(const RUzod::DataIO::c3dreader& reader);

    // An in-file message on "FileName"; a fatal one ends the load.
    void Report(const std::string& text, bool fatal) const;

    KivSwitchVar* m_readAllData;
    KivSwitchVar* m_truncateNames;
    KivStringVar* m_makeNameUnique;
    KivVar* m_pointsScale;
    KivSwitchVar* m_constructModel;
    KivSwitchVar* m_constructChart;
    KivSwitchVar* m_constructWeight;
    KivSwitchVar* m_gapFill;
    KivSwitchVar* m_useAllPoints;
    KivSwitchVar* m_useCamMask;
    KivIntArray* m_markerIndices;
    KivStringArray* m_markerLabels;
    KivStringArray* m_pointLabels;
    KivStringArray* m_pointLabelsOriginal;
    KivStringArray* m_analogLabels;
    KivStringArray* m_analogLabelsOriginal;
    KivIntVar* m_markerFilterIndex;
    KivIntVar* m_processedFilterIndex;
    KivIntVar* m_analogFilterIndex;
    KivFunButterworthFilter* m_filter;
    KivVar* m_weightThreshold;
    KivMatrix* m_weightOutput;
    KivVar* m_weightTransitionTime;
    KivString* m_searchAndReplace;
    KivSwitchVar* m_writeMarkerData;
    KivVec3* m_markerScaleXYZ;
    KivRGB* m_markerRGB;
    KivSwitchVar* m_markerDraw;
    KivInterPolType* m_markerInterPolType;
    KivIntVar* m_markerBsplineOrder;

    // Replacement texts of single characters in names (a blank becomes "_").
    std::map<char, std::string> m_charMap;
    // The abscissa variables of "Points" and "Analog" and the shapes of the created outputs;
    // outside the model tree.
    std::unique_ptr<KivVar> m_pointSample;
    std::unique_ptr<KivVar> m_analogSample;
    std::unique_ptr<KivVar> m_dummyVar;
    std::unique_ptr<KivVec3> m_dummyVec3;
    std::unique_ptr<KivVector> m_dummyVector;
    // The interpolation type and order in use (the settings, lowered for short files).
    std::unique_ptr<KivInterPolType> m_interPolType;
    int m_bsplineOrder = 4;
    // The analog samples per second, at which the default filter runs over the channels.
    double m_analogRate = 0.0;

    std::vector<KivFolder*> m_pointFolders;
    std::vector<KivFolder*> m_markerFolders;
    std::vector<KivFolder*> m_processedFolders;
    std::vector<KivOutputFloat*> m_analogOutputs;
    std::vector<KivOutputFloat*> m_analogFiltered;
    KivFixedRefFrame* m_globalRef = nullptr;
    KivChart* m_chart = nullptr;
    std::vector<KivSeg*> m_markerSegments;
    std::vector<KivKinEqInterPolDriver*> m_markerDrivers;
    // The export's names: the base path of the nine files, the base name their include lines
    // use, the main include file's name and the paths written by the last export.
    std::string m_exportBasePath;
    std::string m_exportBaseName;
    std::string m_exportMainName;
    std::vector<std::string> m_exportPaths;
};
