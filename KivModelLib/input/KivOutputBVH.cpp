/*
 * Turns the driven joint positions of a BVH input into motion lines, one per output step, and
 * keeps the frame count and frame time of the header in line with them. Column collection comes
 * first: it fixes the format, input and study for the run and resets the counters that the row and
 * header methods share. Each row then updates those counters from the study time, and the header
 * is composed from them whenever it is written. With the format switched off, header, rows and
 * footer pass straight to the base class.
 */
#include "KivModelLib/input/KivOutputBVH.h"

#include "KivModelLib/input/KivInputBVH.h"
#include "KivModelLib/mechanics/KivKinMeasure.h"
#include "KivModelLib/studies/KivMechStudyBase.h"
#include "KivStd/styles/KivStyleNumeric1.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/ObjectMessages.h"

#include <algorithm>
#include <cmath>
#include <ostream>

namespace {

constexpr char kVaryingStep[] =
    "Varying time step size in data cannot be saved into in a BVH formatted file. "
    "The BVH file will not be well-formatted";
// Goes into the file itself, between the MOTION line and the frame lines, once a run has been
// closed; the text before it is reported to the user.
constexpr char kVaryingStepLine[] =
    "ERROR - this file does not store data with constant frame time. All frame "
    "times are saved below, making this an ill-formed BVH file.";
constexpr char kNoTimeSteps[] =
    "The BVH output is not run by a mechanical study, so its rows have no time steps: the file counts "
    "the rows written and gives the frame time 0.";

// Two steps belong to one run when they differ by at most this part of the larger.
constexpr double kStepTolerance = 1e-6;

} // namespace

KivOutputBVH::KivOutputBVH(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivOutputFile(owner, name, std::move(spec)),
      m_bvhReader(
          CreateMember<KivObjectPtrVar>(this, "BVHReader", InitDemand::Obligatory, EvalMoment::Const)),
      m_bvhFormatOnOff(
          CreateMember<KivSwitchVar>(this, "BVHFormatOnOff", InitDemand::Optional, EvalMoment::Const)) {
    m_bvhReader->AllowClass(KivInputBVH::GetRuntimeClass());
    m_bvhFormatOnOff->SetOn(true);
    // The columns come from the joints of the reader, so the model may not supply values or a
    // search of its own.
    GetValues().GetMemberSpec().SetInitDemand(InitDemand::Denied);
    GetSearch().GetMemberSpec().SetInitDemand(InitDemand::Denied);
    for (const char* flag : {"ConstSectionSaveOptionsOnOff", "SuppressTimeColumnOnOff"})
        if (auto* member = dynamic_cast<KivSwitchVar*>(FindMember(flag)))
            member->SetOn(false);
    GetExpectedMembers().Remove(KivValue::GetRuntimeClass());
}

void KivOutputBVH::CollectColumnCandidates() {
    // An empty pointer value has no element 0, hence the count test. A missing or unsuitable
    // target leaves the input null, and then no columns are added.
    KivObject* target = m_bvhReader->GetData()->GetCount() > 0 ? m_bvhReader->GetObjectAt(0) : nullptr;
    m_bvhInput = dynamic_cast<KivInputBVH*>(target);
    m_mechStudy = dynamic_cast<KivMechStudyBase*>(GetStudy());
    // The switch is read once here, so header, rows and footer follow the same format.
    m_bvhFormat = m_bvhFormatOnOff->IsOn();
    std::vector<KivValue*>& columns = GetColumnList();
    auto& conversions = GetElementConversions();
    if (m_bvhInput != nullptr) {
        for (const auto& record : m_bvhInput->GetJointRecords()) {
            if (record->dof == nullptr)
                continue;
            columns.push_back(&record->dof->GetPosMember());
            if (!m_bvhFormat)
                continue;
            // Conversions are matched to columns by index. Resizing to the column count gives this
            // column the last entry and leaves any earlier column without one an empty entry.
            conversions.resize(columns.size());
            std::vector<ElementConversion>& column = conversions.back();
            column.reserve(record->rotationFlags.size());
            // The lambdas hold the input pointer itself and ask for the scale at each call, so the
            // input must outlive the conversions.
            KivInputBVH* input = m_bvhInput;
            for (const bool rotation : record->rotationFlags) {
                if (rotation)
                    column.emplace_back([input](double v) { return input->RotationScaleInverse(v); });
                else
                    column.emplace_back([input](double v) { return input->TranslationScaleInverse(v); });
            }
        }
    }
    m_runFrames = 0;
    m_rowsWritten = 0;
    m_currentStep = 0.0;
    m_previousTime = 0.0;
    m_closedRuns.clear();
}

bool KivOutputBVH::HeaderNeedsRewrite() {
    // Outside a mechanical study too: the frame count follows the rows.
    return m_bvhFormat && m_bvhInput != nullptr && m_rowsWritten > 0;
}

void KivOutputBVH::WriteFrameLines(std::ostream& out, std::uint64_t frames, double step) {
    out << "Frames: " << frames << "\n"
        << "Frame Time: " << GetNumberFormat().FormatNumber(step) << "\n";
}

void KivOutputBVH::WriteHeader(std::ostream& out) {
    if (!m_bvhFormat) {
        KivOutputFile::WriteHeader(out);
        return;
    }
    if (m_bvhInput != nullptr)
        out << m_bvhInput->GetHierarchyText();
    out << "MOTION\n";
    // Closed runs come first, in time order, and the run still open follows. Times 0, 0.01, 0.02,
    // 0.04 give 3 frames of 0.01, then 1 frame of 0.02.
    if (!m_closedRuns.empty()) {
        out << kVaryingStepLine << "\n";
        for (const auto& [step, frames] : m_closedRuns)
            WriteFrameLines(out, frames, step);
    }
    WriteFrameLines(out, m_runFrames, m_currentStep);
}

void KivOutputBVH::WriteRow(std::ostream& out) {
    if (!m_bvhFormat) {
        KivOutputFile::WriteRow(out);
        return;
    }
    UsePlainRowForm();
    // Raised before the base class writes the row, whereas m_rowsWritten rises only at the end;
    // during the base call the run already includes this row but the total does not.
    ++m_runFrames;
    KivOutputFile::WriteRow(out);
    // Without a mechanical study the time stays 0, so each step is 0 and no run is ever closed.
    const double time = m_mechStudy != nullptr ? m_mechStudy->GetTime().Data()[0] : 0.0;
    if (m_mechStudy == nullptr && m_rowsWritten == 0)
        KivErrorInObject_IncompleteCodedError(this, kNoTimeSteps, AUsrIO::Error).Report(__FILE__, __LINE__);
    if (m_rowsWritten == 0 && m_closedRuns.empty()) {
        m_previousTime = time;
        m_currentStep = 0.0;
    }
    const double step = time - m_previousTime;
    // The first row has no step and the second one sets it, so comparison starts with the third
    // row, when two are already counted. The tolerance is relative: for steps near 0.01 a
    // difference above about 1e-8 counts as a change.
    if (m_runFrames > 1 && m_rowsWritten > 1 &&
        std::abs(step - m_currentStep) > std::max(step, m_currentStep) * kStepTolerance) {
        KivErrorInObject_IncompleteCodedError(this, kVaryingStep, AUsrIO::Error).Report(__FILE__, __LINE__);
        // The current row was already counted but belongs to the new run, so the closed run gets
        // one frame less and the new run starts at 1.
        m_closedRuns.emplace_back(m_currentStep, m_runFrames - 1);
        m_runFrames = 1;
    }
    m_previousTime = time;
    m_currentStep = step;
    ++m_rowsWritten;
}

void KivOutputBVH::WriteFooter(std::ostream& out) {
    if (!m_bvhFormat) {
        KivOutputFile::WriteFooter(out);
        return;
    }
    // Nothing follows the data lines; the file name goes back where the model points it.
    GetFileName().WriteBack();
}
