#pragma once
// KivStudy: the folder in which a model's analyses live. It owns the output folder "Output" in
// which its outputs are recorded, decides which values of the model vary with it (and so get
// recorded), evaluates the expressions of its stages, and drives its output files. Models declare
// the studies derived from it (mechanical, parameter and optimisation studies); those drive the
// run protocol below.
//
// At model load the configuration collects the design values; the post-processing builds the
// output tree (after every member has post-processed, so nested studies build theirs first),
// sizes the storage and collects the output and run-time values. A run then goes:
//
//   study.EvaluateDesignValues();          // where the study has design values
//   study.BeginRun(operation);             // files get their headers; a new run number
//   for each state:
//       set the state (a time study: SetTime(t)), compute it (the derived study's work)
//       study.EvaluateOutputs();
//       study.SetStateIndex(i, position) for every abscissa whose position changed
//       study.RecordStep(true);             // records the row and appends it to the files
//   study.FinishRun();                     // files get their footers
//
// Steps recorded at the same index overwrite each other.

#include "KivStd/outputs/OutputStudy.h"
#include "Kivlang/KivConfigFolder.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class AExpressionHandler;
template <typename K, typename V> class AFlatPointerMap;
class KivOutputFileBase;
class KivOutputFolder;
class KivValue;

class KivStudy : public KivConfigFolder, public OutputStudy {
    KIV_RUNTIME_CLASS(KivStudy)
    KivStudy(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivStudy() override;

    // What its outputs need of the study (see OutputStudy.h).
    KivFolder* GetStudyFolder() override { return this; }
    KivOutputFolder& GetOutputFolder() const override { return *m_output; }
    // No time here; a time study has one.
    bool HasTimeDependence() const override { return false; }
    AExpressionHandler& GetDesignHandler() const { return *m_designHandler; }
    AExpressionHandler& GetOutputHandler() const { return *m_outputHandler; }
    AExpressionHandler& GetRuntimeHandler() const { return *m_runtimeHandler; }

    // The folder's own post-processing (the study's update, then every member's); then the
    // output tree is built anew and the outputs prepared.
    void DoLoadPostProcess() override;
    // Collects the design values.
    void ConfigureHook() override;
    // The pass over the members, then the study's own preparation: the output folder sizes its
    // abscissa folder and outputs (from the dimension sizes in force now), and the output and
    // run-time values are collected. A derived study that knows its dimension sizes sets them
    // first and then calls this.
    void PrepareOutputs() override;

    // Collects the values of the handler's range.
    virtual void CollectHandler(AExpressionHandler& handler);
    // A value that varies with the study by itself: here the "Val" of an output function
    // declared in the study.
    virtual bool IsStudyVariable(const KivValue* value) const;
    // A value on which whatever depends varies with the study; none here.
    virtual bool IsAbscissaSource(const KivObject* object) const { return false; }
    // A value that never gets an output; none here.
    virtual bool IsExcludedFromOutput(const KivValue* value) const { return false; }
    virtual void EvaluateDesignValues();
    // Each output file of the study (each once) sets up its columns for the study and the
    // running operation and writes its header; then the abscissa folder starts a new state
    // count, so rows of earlier runs stop counting as recorded.
    virtual void BeginRun(KivObject* operation);
    // Selects abscissa i and sets its index component to v. An abscissa index outside the
    // abscissa outputs raises std::out_of_range and sets nothing.
    virtual void SetStateIndex(int i, int v);
    // The output values, then the run-time values.
    virtual void EvaluateOutputs();
    // The abscissa folder records its outputs at the current row and marks the row.
    virtual void RecordAbscissa();
    // Records the abscissa and every registered output at the current row; with files, each
    // output file appends the row.
    virtual void RecordStep(bool withFiles);
    // Each output file writes its footer.
    virtual void FinishRun();

    // Whether the value varies with the study (see the output tree), and whether it gets an
    // output: it varies and is not excluded.
    bool WantsOutput(const KivValue* value) const;
    bool WantsOutputFor(const KivValue* value) const override;
    // The output files below the study (references followed), each once, in depth-first order.
    std::vector<KivOutputFileBase*> CollectOutputFiles();

private:
    bool WantsOutput(const KivObject* object, AFlatPointerMap<KivObject, bool>& known) const;
    // The output files below the study, collected again only when the shape of the object trees
    // changed since the last collection (nothing else decides which files are found).
    const std::vector<KivOutputFileBase*>& CurrentOutputFiles();
    // The output files of the run under way (those BeginRun found, until FinishRun); outside a
    // run, the current ones.
    const std::vector<KivOutputFileBase*>& RunFiles();

    KivOutputFolder* m_output;
    std::unique_ptr<AExpressionHandler> m_designHandler;
    std::unique_ptr<AExpressionHandler> m_outputHandler;
    std::unique_ptr<AExpressionHandler> m_runtimeHandler;
    // The output files last collected and the tree shape count they were collected at.
    std::vector<KivOutputFileBase*> m_files;
    std::uint64_t m_filesShapeStamp = 0;
    bool m_filesCollected = false;
    // Whether a run is under way (from BeginRun to FinishRun): its steps keep its files.
    bool m_inRun = false;
};
