#pragma once
// KivOutputBVH: writes the motion of a BVH input's stick-figure model during a study as a BVH
// file. The hierarchy is the one of the file the input read, line for line; each output step
// appends one data line with the values of every joint's driven degrees of freedom, in the
// file's channel order and units (divided by the input's rotation and translation scales). The
// motion header counts the rows written and gives the study's time step as the frame time; it is
// brought up to date after every row (written over the old one when its length is unchanged).
//
// A BVH file has one frame time. When the step changes, an error is reported, the rows so far
// form a closed run, and the header gets an ERROR line and one pair of frame lines per run.
// Outside a mechanical study the rows have no time: they are counted, the frame time is 0 and an
// error says so once per run.
//
// With "BVHFormatOnOff" Off the same columns are written, in model units, as a plain output file.
//
//   KivOutputBVH Out = { FileName = "out.bvh"; BVHReader = &Main.Trial; };

#include "KivStd/outputs/KivOutputFile.h"

#include <cstdint>
#include <utility>
#include <vector>

class KivInputBVH;
class KivMechStudyBase;
class KivObjectPtrVar;
class KivSwitchVar;

class KivOutputBVH : public KivOutputFile {
    KIV_RUNTIME_CLASS(KivOutputBVH)
    KivOutputBVH(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // The DOF measures' positions of the input's joints in joint order, with the conversions back
    // to file units; resets the run's counters.
    void CollectColumnCandidates() override;
    bool HeaderNeedsRewrite() override;
    void WriteHeader(std::ostream& out) override;
    void WriteRow(std::ostream& out) override;
    void WriteFooter(std::ostream& out) override;
    // "Frames: n" and "Frame Time: t", t in the number format.
    void WriteFrameLines(std::ostream& out, std::uint64_t frames, double step);

    KivObjectPtrVar& GetBVHReader() const { return *m_bvhReader; }
    KivSwitchVar& GetBVHFormat() const { return *m_bvhFormatOnOff; }
    KivInputBVH* GetInput() const { return m_bvhInput; }
    std::uint64_t GetRowsWritten() const { return m_rowsWritten; }
    std::uint64_t GetRunFrames() const { return m_runFrames; }
    double GetCurrentStep() const { return m_currentStep; }
    // The earlier runs of constant step: (step, frames), in the order they ended.
    const std::vector<std::pair<double, std::uint64_t>>& GetClosedRuns() const { return m_closedRuns; }

private:
    KivObjectPtrVar* m_bvhReader;
    KivSwitchVar* m_bvhFormatOnOff;

    bool m_bvhFormat = true;
    KivInputBVH* m_bvhInput = nullptr;
    KivMechStudyBase* m_mechStudy = nullptr;
    double m_previousTime = 0.0;
    double m_currentStep = 0.0;
    std::uint64_t m_rowsWritten = 0;
    std::uint64_t m_runFrames = 0;
    std::vector<std::pair<double, std::uint64_t>> m_closedRuns;
};
