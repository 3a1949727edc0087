#pragma once
// The design studies: studies that run an analysis (any operation sequence, typically a
// mechanical analysis) for one or many values of their design variables and record their design
// measures as outputs.
//
//   KivParamStudy Grid = {
//     Analysis = { KivOperation &Run = Main.Study.InverseDynamics; };
//     KivDesVar Mass = { Val = Main.m; Min = 1; Max = 3; };
//     KivDesMeasure Torque = { Val = Main.Drive.Reaction.Fout[0]; };
//     nStep = {5};
//   };
//
//   KivDesStudy        the base: design variables and measures (direct members), the analysis,
//                      the optional log file, "Save design" and "Load design"
//   KivDesEvalStudy    runs the analysis once, then moves design variable i to the value of
//                      design measure i (clamped to its bounds); operation "UpdateDesign"
//   KivParamStudy      runs the analysis on the full grid of nStep[i] equally spaced values
//                      between Min and Max of every design variable (the last one fastest);
//                      operation "ParameterStudy"
//   KivParamStudy1D    runs the analysis for each row of the table DesignValues; operation
//                      "ParameterStudy"
//
// A failed analysis does not stop a design study: its message is logged with "Incomplete
// analysis has been terminated.", the design measures of that point are recorded as NaN, and the
// run goes on. The parameter studies put the design variables back to their values from before
// the run.

#include "KivStd/operations/KivOperation.h"
#include "KivStd/operations/KivStudy.h"

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

class AExpressionHandler;
class AWorkerControl;
class IADataList;
class KivDesMeasure;
class KivDesVar;
class KivFileVar;
class KivFloatVar;
class KivIntArray;
class KivMatrix;
class KivOperationSequence;
class KivSwitchVar;
template <typename T> class KivPick_PickPolicy;
template <typename T, typename Policy> class KivPick;

class KivDesStudy : public KivStudy {
    KIV_RUNTIME_CLASS(KivDesStudy)
    KivDesStudy(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivDesStudy() override;

    KivFileVar& GetLogFile() const { return *m_logFile; }
    KivOperationSequence& GetAnalysis() const { return *m_analysis; }

    // --- Design variables and measures (the direct members, references followed) ----------------
    int GetDesVarCount() const;
    KivDesVar* GetDesVar(int i) const;
    int GetDesMeasureCount() const;
    KivDesMeasure* GetDesMeasure(int i) const;
    // The counts taken at configuration.
    int GetConfiguredDesVarCount() const { return m_nDesVar; }
    int GetConfiguredDesMeasureCount() const { return m_nDesMeasure; }

    // --- State of a run ----------------------------------------------------------------------------
    // False after an analysis that failed, until the next analysis.
    bool IsAnalysisOk() const { return m_analysisOk; }
    int GetStepCounter() const { return m_stepCounter; }
    void SetStepCounter(int step) { m_stepCounter = step; }
    // The log stream opened on LogFile at configuration; null when the model gives no LogFile or
    // the file could not be opened.
    std::ostream* GetLogStream() const;
    // The values after DesignVar up to DesignMeasureVar of the study's tree.
    AExpressionHandler& GetMeasureHandler() const { return *m_measureHandler; }
    // Whether the design variables' values are recorded as outputs too.
    bool GetDesignVariablesAsOutputs() const { return m_desVarsAsOutputs; }

    // --- The study at load ------------------------------------------------------------------------
    // The study's configuration; then the log file is opened (emptied), the design variables and
    // measures counted and the measure values collected.
    void ConfigureHook() override;
    // A float value the load classified as not design-related gets no output.
    bool IsExcludedFromOutput(const KivValue* value) const override;
    // A value of moment DesignMeasureVar, the "Val" of a design measure of the study and, when
    // the design variables are outputs, the "Val" of a design variable of the study; otherwise
    // as any study decides.
    bool IsStudyVariable(const KivValue* value) const override;

    // --- Running ----------------------------------------------------------------------------------
    // One analysis at the current design: the design values, then "Analysis" under the record;
    // a user message it throws is logged with "Incomplete analysis has been terminated.", the
    // runs nested in `record` are dropped and the analysis counts as failed. Then the design
    // measures are evaluated, or set to NaN after a failure.
    virtual void RunAnalysis(AWorkerControl* record, KivOperation* operation);
    // A study without design variables stops the run with a fatal error of the operation (of
    // the study without one). A Min or Max that is not finite stops it with the range message of
    // that bound. With `requireBounds`, every design variable must have Min and Max in the model:
    // each that lacks one gets an Error, and then the run stops likewise.
    void CheckDesignVariables(KivOperation* operation, bool requireBounds);
    // Stops the run with the range message of the first design variable bound (Min or Max) that
    // is not finite.
    void CheckDesignBounds();

    // --- Design-value files ----------------------------------------------------------------------
    // The study's class operations followed by "Save design" and "Load design" (argument -f, the
    // design data file; asked for when not given).
    AClassOperations* GetClassOperations() override;
    void SaveDesign(const ACollectedStr& name, const IADataList* arguments, void* context);
    void LoadDesign(const ACollectedStr& name, const IADataList* arguments, void* context);
    // Writes the design to the file: ".kivset" (any case) as statements of the model values the
    // design variables link to, else one "name value" line per design variable. A file that
    // cannot be opened is a fatal error and writes nothing.
    void SaveDesignFile(const std::string& path);
    // Reads the design from the file in the form its extension selects; only design variables
    // change, and only to values within their bounds. A file that cannot be opened for reading
    // is a fatal error and changes nothing.
    void LoadDesignFile(const std::string& path);
    // Reads "name value" pairs until the stream fails and sets the design variables named
    // (case matters) to the values within their bounds; then logs the counts and reports each
    // design variable as updated, not found or out of bounds.
    void ReadDesignValues(std::istream& in);

protected:
    void SetDesignVariablesAsOutputs(bool on) { m_desVarsAsOutputs = on; }

private:
    // What reading a design file did to one design variable.
    enum class DesignMark { NotFound, Updated, OutOfBounds };
    // Sets the design variable when the value lies within its bounds; answers the mark.
    static DesignMark ApplyDesignValue(KivDesVar& desVar, double value);
    void ReportDesignMarks(const std::vector<DesignMark>& marks, int valuesRead, int unmatched) const;
    void ReadModifiedValuesDesign(const std::string& path);
    // The file named by the operation's argument, else asked for; empty when canceled.
    std::string DesignFilePath(const IADataList* arguments, void* context, bool save) const;

    // --- What the study is (members) --------------------------------------------------------------
    KivFileVar* m_logFile;
    KivOperationSequence* m_analysis;
    KivPick<KivDesVar, KivPick_PickPolicy<KivDesVar>>* m_desVars;
    KivPick<KivDesMeasure, KivPick_PickPolicy<KivDesMeasure>>* m_desMeasures;
    std::unique_ptr<AExpressionHandler> m_measureHandler;
    bool m_desVarsAsOutputs = false;

    // --- Configuration and run state --------------------------------------------------------------
    int m_nDesVar = 0;
    int m_nDesMeasure = 0;
    int m_stepCounter = 0;
    bool m_analysisOk = true;
    std::unique_ptr<std::ofstream> m_logStream;
};

class KivDesEvalStudy : public KivDesStudy {
    KIV_RUNTIME_CLASS(KivDesEvalStudy)
    KivDesEvalStudy(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivDesEvalStudy() override;

    KivOperation& GetUpdateDesign() const { return *m_updateDesign; }
    // As every design study; there must be as many design measures as design variables.
    void ConfigureHook() override;

private:
    KivOperation* m_updateDesign;
};

// "UpdateDesign" of a KivDesEvalStudy: one analysis, then each design variable takes the value
// of the design measure at its position, moved into its bounds. After a failed analysis the
// design stays as it was.
class KivDesEvalStudyOpr : public KivOperation {
    KIV_RUNTIME_CLASS(KivDesEvalStudyOpr)
    KivDesEvalStudyOpr(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    void Execute(AWorkerControl* record) override;
};

class KivParamStudyBase : public KivDesStudy {
    KIV_RUNTIME_CLASS(KivParamStudyBase)
    KivParamStudyBase(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivParamStudyBase() override;

    KivOperation& GetParameterStudy() const { return *m_parameterStudy; }
    // The analyses of the study, one per point; nothing here.
    virtual void RunStudy(AWorkerControl* record, KivOperation* operation) {}
    // Remembers the current design values for RestoreDesign.
    void KeepCurrentDesign();
    // Puts the design variables back to the values saved at the start of the last run and
    // evaluates the design values; nothing before the first run.
    void RestoreDesign();
    bool HasSavedDesign() const { return m_hasSavedDesign; }

private:
    KivOperation* m_parameterStudy;
    std::vector<double> m_savedDesign;
    bool m_hasSavedDesign = false;
};

class KivParamStudy : public KivParamStudyBase {
    KIV_RUNTIME_CLASS(KivParamStudy)
    KivParamStudy(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivParamStudy() override;

    KivIntArray& GetNStep() const { return *m_nStep; }
    // As every design study; nStep must have one element of at least 1 per design variable.
    void ConfigureHook() override;
    // Each design variable's "Val" becomes an abscissa of nStep[i] states, the first one
    // selected; then the outputs are built.
    void DoLoadPostProcess() override;
    // The bounds are required; the grid values are recorded, then the analyses run.
    void RunStudy(AWorkerControl* record, KivOperation* operation) override;

private:
    void FillGrid(int d);
    void RunGrid(AWorkerControl* record, int d, KivOperation* operation);
    int StepsOf(int d) const;

    KivIntArray* m_nStep;
    bool m_abscissasAdded = false;
};

class KivParamStudy1D : public KivParamStudyBase {
    KIV_RUNTIME_CLASS(KivParamStudy1D)
    KivParamStudy1D(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivParamStudy1D() override;

    KivFloatVar& GetIterationStep() const { return *m_iterationStep; }
    KivMatrix& GetDesignValues() const { return *m_designValues; }
    KivSwitchVar& GetEnforceBounds() const { return *m_enforceBounds; }
    int GetRowCount() const { return m_rowCount; }

    // As every design study; DesignValues must have one column per design variable.
    void ConfigureHook() override;
    // IterationStep gets one state per row of DesignValues; then the outputs are built.
    void DoLoadPostProcess() override;
    // One analysis per row of DesignValues; with EnforceBounds On a value outside the bounds is
    // moved to the nearest bound. The bounds need not be given.
    void RunStudy(AWorkerControl* record, KivOperation* operation) override;

private:
    KivFloatVar* m_iterationStep;
    KivMatrix* m_designValues;
    KivSwitchVar* m_enforceBounds;
    int m_rowCount = 0;
};

// "ParameterStudy" of the parameter studies: saves the design, runs the study and puts the design
// back; before a run of its own the design of an earlier run is put back as well.
class KivParamStudyOpr : public KivOperation {
    KIV_RUNTIME_CLASS(KivParamStudyOpr)
    KivParamStudyOpr(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    void PrepareRun() override;
    void Execute(AWorkerControl* record) override;
};
