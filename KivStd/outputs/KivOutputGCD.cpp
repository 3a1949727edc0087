/*
 * Turns the recorded history of a time study into named text blocks once the run has ended.
 * WriteFooter drives the work: it fixes the number format, writes the constants, then the foot-off
 * lines, and last resamples each float column over both gait cycles. The heel-strike times are
 * shared by the foot-off percentages and the resampling, while the recorded rows and their times
 * come from the study's output folder. The blocks depend on that folder being filled, so nothing
 * but the header line can be written before the run is over.
 */
#include "KivStd/outputs/KivOutputGCD.h"

#include "KivStd/outputs/KivOutputFloat.h"
#include "KivStd/outputs/KivOutputFolder.h"
#include "KivStd/outputs/OutputStudy.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/FatalObjectError.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/ObjectMessages.h"
#include "RUzod/interp/APiecewiseLinearInterpol.h"
#include "core/StringHelpers.h"

#include <algorithm>
#include <array>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Constants of these own names get no block.
constexpr std::array<const char*, 9> kUnwrittenConstants = {
    "LeftHeelStrike1",  "LeftHeelStrike2", "RightHeelStrike1",
    "RightHeelStrike2", "LeftFootOff",     "RightFootOff",
    "Digits",           "Points",          "Width"};

// Reads element 0 without looking at the count, so the value must hold at least one double. The
// optional foot-off times are therefore read only after WriteFootOff has found them defined.
double First(const KivFloatVar* value) {
    return value->GetData()->DoubleElements()[0];
}

// "-" and the size of each dimension, for a value with more than one element.
std::string SizeSuffix(const AData& data) {
    std::string suffix;
    // A 3 by 3 matrix gives "-3-3" and a vector of three gives "-3"; a single element gives an
    // empty suffix, whatever its rank.
    if (data.GetCount() > 1)
        for (int i = 0; i < data.GetRank(); ++i)
            suffix += "-" + std::to_string(data.GetSize(i));
    return suffix;
}

} // namespace

KivOutputGCD::KivOutputGCD(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivOutputFile(owner, name, std::move(spec)),
      m_leftHeelStrike1(
          CreateMember<KivVar>(this, "LeftHeelStrike1", InitDemand::Obligatory, EvalMoment::DesignVar)),
      m_leftHeelStrike2(
          CreateMember<KivVar>(this, "LeftHeelStrike2", InitDemand::Obligatory, EvalMoment::DesignVar)),
      m_leftFootOff(CreateMember<KivVar>(this, "LeftFootOff", InitDemand::Optional, EvalMoment::DesignVar)),
      m_rightHeelStrike1(
          CreateMember<KivVar>(this, "RightHeelStrike1", InitDemand::Obligatory, EvalMoment::DesignVar)),
      m_rightHeelStrike2(
          CreateMember<KivVar>(this, "RightHeelStrike2", InitDemand::Obligatory, EvalMoment::DesignVar)),
      m_rightFootOff(CreateMember<KivVar>(this, "RightFootOff", InitDemand::Optional, EvalMoment::DesignVar)),
      m_right(CreateMember<KivFolder>(this, "Right", InitDemand::Optional, EvalMoment::Const)),
      m_left(CreateMember<KivFolder>(this, "Left", InitDemand::Optional, EvalMoment::Const)),
      m_points(KivIntVar::CreateMember(this, "Points", InitDemand::Optional, EvalMoment::Const)) {
    // 51 points make 50 equal intervals, so each sample lies 2 percent of the cycle after the one
    // before, with both heel strikes included.
    m_points->Data()[0] = 51;
}

void KivOutputGCD::WriteHeader(std::ostream& out) {
    out << "#!ZUZ-2.0 GCD KIVANO 4.1.1"
        << "\n";
}

void KivOutputGCD::WriteFooter(std::ostream& out) {
    // Tested before the first block is written, because the cycles are intervals of the study time
    // and mean nothing for other abscissas.
    if (GetStudy() == nullptr || !GetStudy()->HasTimeDependence())
        FatalObjectError(
            this,
            "GCD files can only be saved from studies with time-dependences, i.e. KivTimeStudy and derived");
    // The format stays set on the stream, so every double written below gets 15 digits after the
    // point. Integer constants are not affected.
    out.setf(std::ios::fixed, std::ios::floatfield);
    out.precision(15);
    WriteConstantBlocks(out);
    const Cycle left{"Left", "Right", m_leftHeelStrike1, m_leftHeelStrike2, m_leftFootOff};
    const Cycle right{"Right", "Left", m_rightHeelStrike1, m_rightHeelStrike2, m_rightFootOff};
    WriteFootOff(out, left);
    WriteFootOff(out, right);
    // Only float columns can be interpolated; columns of other types are passed over without a
    // message.
    for (KivValue* column : GetColumns())
        if (column->IsDerivedFrom(KivFloat::GetRuntimeClass()))
            WriteColumnBlocks(out, *column);
}

void KivOutputGCD::WriteConstantBlocks(std::ostream& out) {
    for (KivValue* constant : GetConstants()) {
        const std::string_view name = constant->GetName().GetView();
        // The comparison uses the constant's own name, not its complete name, so a constant called
        // "Width" is left out in whatever folder it stands.
        if (std::find(kUnwrittenConstants.begin(), kUnwrittenConstants.end(), name) !=
            kUnwrittenConstants.end())
            continue;
        const AData* data = constant->GetData();
        // The element type decides which array is read below, and the class test keeps out other
        // values that merely store numbers.
        if (data == nullptr ||
            (data->GetElementType() != ADataDouble && data->GetElementType() != ADataInt) ||
            !(constant->IsDerivedFrom(KivFloat::GetRuntimeClass()) ||
              constant->IsDerivedFrom(KivInt::GetRuntimeClass())))
            continue;
        out << "!" << name << SizeSuffix(*data) << "\n";
        // All elements go on one line in storage order; a reader needs the sizes in the heading to
        // rebuild a matrix.
        for (int i = 0; i < data->GetCount(); ++i) {
            if (data->GetElementType() == ADataDouble)
                out << data->DoubleElements()[i] << " ";
            else
                out << data->IntElements()[i] << " ";
        }
        out << "\n";
    }
}

void KivOutputGCD::WriteFootOff(std::ostream& out, const Cycle& cycle) {
    // Foot-off is optional, and a model without it simply gets no such line for that side.
    if (!cycle.footOff->IsDefinedInModel())
        return;
    const double footOff = First(cycle.footOff);
    const double start = First(cycle.heelStrike1);
    const double end = First(cycle.heelStrike2);
    if (footOff < start || footOff > end)
        FatalObjectError(cycle.footOff,
                         "The value for toe off must be inside the interval of HeelStrike1 and HeelStrike2");
    // With heel strikes at 0.2 and 1.2 and foot-off at 0.8 the line holds (0.8 - 0.2) / 1.0 * 100
    // = 60.
    out << "!" << cycle.side << "FootOff"
        << "\n"
        << (footOff - start) / (end - start) * 100.0 << "\n";
}

void KivOutputGCD::WriteColumnBlocks(std::ostream& out, KivValue& value) {
    const AData& data = *value.GetData();
    const int n = data.GetCount();
    const KivOutputFolder& folder = GetStudy()->GetOutputFolder();
    // Null both when the folder has no output for the value and when the output found is not a
    // float output.
    const auto* output = dynamic_cast<const KivOutputFloat*>(folder.FindOutputOf(&value));
    const KivOutputFloat* time = folder.GetSelectedAbscissa();
    const std::string completeName = GetCompleteName(&value);
    if (output == nullptr || time == nullptr || n == 0 || output->GetRowCount() == 0) {
        KivErrorInObject_IncompleteCodedError(
            &value, "The study recorded no values of this variable; it is not saved.", AUsrIO::Error)
            .Report(__FILE__, __LINE__);
        return;
    }
    // Each row needs both a value and a time, so rows that only one of the two outputs has are
    // ignored.
    const int rows = std::min(output->GetRowCount(), time->GetRowCount());
    // Component e at row r is element e of stored row r; the abscissa of row r is the time of r.
    std::vector<double> components(static_cast<std::size_t>(n) * static_cast<std::size_t>(rows));
    // The rows are transposed so that each component's history lies in one piece: with 100 rows,
    // component 2 of row 5 goes to index 205.
    for (int r = 0; r < rows; ++r)
        for (int e = 0; e < n; ++e)
            components[static_cast<std::size_t>(e) * rows + r] = output->GetRowElements(r)[e];
    std::vector<double> times(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r)
        times[static_cast<std::size_t>(r)] = time->GetRowElements(r)[0];
    // The interpolation gets pointers into both vectors; they are declared before it and so
    // outlive it.
    RUzod::APiecewiseLinearInterpol interpolation(rows, times.data(), components.data(), n);

    const int points = std::max(m_points->Data()[0], 0);
    const Cycle cycles[] = {{"Left", "Right", m_leftHeelStrike1, m_leftHeelStrike2, m_leftFootOff},
                            {"Right", "Left", m_rightHeelStrike1, m_rightHeelStrike2, m_rightFootOff}};
    std::vector<double> samples(static_cast<std::size_t>(points) * static_cast<std::size_t>(n));
    for (const Cycle& cycle : cycles) {
        const double start = First(cycle.heelStrike1);
        // Cycle times 0.2 to 1.2 with 51 points give a step of 0.02. A single point has no
        // interval, so the step is 0 and only the first heel strike is sampled.
        const double step = points > 1 ? (First(cycle.heelStrike2) - start) / (points - 1) : 0.0;
        double t = start;
        for (int k = 0; k < points; ++k, t += step) {
            // SetX must come before Evaluate, which uses the time set here. Both cycles are
            // sampled before the side test below, so a time refused in either cycle ends the write
            // even for a value that belongs to one side.
            if (!interpolation.SetX(t))
                FatalObjectError(this, "Time, 't', has an invalid value for this interpolation");
            if (!interpolation.Evaluate(samples.data() + static_cast<std::ptrdiff_t>(k) * n, 0))
                FatalObjectError(this, "Interpolation failed !");
        }
        // The test is a case-sensitive search anywhere in the complete name, folder names
        // included. A name with "Left" is skipped in the right cycle, and one with both sides is
        // skipped in both.
        if (completeName.find(cycle.other) != std::string::npos) {
            if (completeName.find(cycle.side) != std::string::npos)
                KivErrorInObject_IncompleteCodedError(
                    &value,
                    "The output variable name contains both Left and Right in its "
                    "complete name. The variable was not saved",
                    AUsrIO::ImportantWarning)
                    .Report(__FILE__, __LINE__);
            continue;
        }
        std::string heading = completeName;
        // The side moves to the front: "Main.Left.Knee" loses "Left" and its dots and is written
        // as "!LeftMainKnee". A name without a side gives "!LeftMainKnee" and "!RightMainKnee"
        // from "Main.Knee".
        StrReplace(heading, cycle.side, "");
        StrRemove(heading, '.');
        out << "!" << cycle.side << heading << SizeSuffix(data) << "\n";
        // One line per sample with its n elements side by side; for n = 3, sample 2 starts at
        // index 6.
        for (int k = 0; k < points; ++k) {
            for (int e = 0; e < n; ++e)
                out << samples[static_cast<std::size_t>(k) * n + e] << " ";
            out << "\n";
        }
    }
}
