/*
 * Turns a table of points into a numeric curve and answers its values and derivatives. At the
 * Const moment the table may come from a file, which fills the same T and Data members that a
 * model would otherwise set, so the rebuild reads both sources alike. PrepareFunctionData checks
 * the shapes, copies the points into m_points and m_values and builds the RUzod interpolation over
 * those copies. Evaluate and EvaluateDerivative then place that object at a parameter and read it.
 * The copies also let IsPreparedDataCurrent tell whether T or Data changed since the rebuild.
 */
#include "KivStd/functions/KivFunInterpol.h"

#include "KivStd/datafiles/InterpolDataFile.h"
#include "KivStd/functions/KivInterPolType.h"
#include "KivStd/functions/ParamFunMessages.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/FileMessages.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/Parser/AData.h"
#include "RUzod/interp/ABezierInterpol.h"
#include "RUzod/interp/ABsplineInterpol.h"
#include "RUzod/interp/AConstInterpolFunction.h"
#include "RUzod/interp/APiecewiseLinearInterpol.h"
#include "core/TextFileReader.h"

#include <cstring>
#include <string>

namespace {

// The numbers of the interpolation types.
enum InterpolType : std::int32_t { ConstantValue = 0, PiecewiseLinear = 1, Bezier = 2, Bspline = 3 };

// Raised when SetX does not accept the parameter, before anything is computed there.
constexpr const char* kRefused =
    "Parameter has an invalid value for this interpolation; extrapolations are not allowed.";
// Raised when the parameter was accepted but the interpolation could not deliver the value or
// derivative.
constexpr const char* kFailed = "Interpolation failed !";

} // namespace

KivFunInterpol::KivFunInterpol(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivParamFun(owner, name, std::move(spec)),
      m_type(CreateMember<KivInterPolType>(this, "Type", InitDemand::Obligatory, EvalMoment::Const)),
      m_bsplineOrder(CreateMember<KivIntVar>(this, "BsplineOrder", InitDemand::Optional, EvalMoment::Const)),
      m_t(CreateMember<KivVector>(this, "T", InitDemand::Optional, EvalMoment::DesignVar)),
      m_data(CreateMember<KivMatrix>(this, "Data", InitDemand::Optional, EvalMoment::DesignVar)),
      m_fileName(CreateMember<KivFileVar>(this, "FileName", InitDemand::Optional, EvalMoment::Const)),
      m_continueOnError(CreateMember<KivSwitchVar>(this, "FileErrorContinueOnOff", InitDemand::Optional,
                                                   EvalMoment::Const)) {
    // Order 4 stands when the model gives none. PrepareFunctionData lowers it for short tables: 3
    // points lead to order 3 and a warning.
    m_bsplineOrder->Data()[0] = 4;
    m_bsplineOrder->SetAssignmentState(1);
    m_continueOnError->SetOn(false);
    // The data moment comes from T and Data alone; the configuration members only make the
    // counter wait for them.
    AddDefiningMember(*m_t);
    AddDefiningMember(*m_data);
    GetUpdFunData().AddValueDependency(m_type);
    GetUpdFunData().AddValueDependency(m_bsplineOrder);
    GetUpdFunData().AddValueDependency(m_fileName);
}

// Defined here and not in the header, where AInterpolFunction is only declared: the unique_ptr
// needs the complete type to delete it.
KivFunInterpol::~KivFunInterpol() = default;

// The base goes first because FileName and FileErrorContinueOnOff must have their values before
// the file is read.
std::uint32_t KivFunInterpol::EvaluateMembersAtMoment(EvalMoment moment) {
    const std::uint32_t answer = KivParamFun::EvaluateMembersAtMoment(moment);
    if (moment != EvalMoment::Const)
        return answer;
    if (m_fileName->IsDefinedInModel()) {
        // Checked before the reading, which would overwrite the points given in the model.
        if (m_t->IsDefinedInModel() || m_data->IsDefinedInModel())
            ParamFunMessages::Fatal(
                this,
                "Data points cannot be specified by both 'FileName' and by initialization of 'T' and 'Data'");
        ReadDataFile();
    }
    return 1;
}

void KivFunInterpol::ReadDataFile() {
    const bool continueOnError = m_continueOnError->IsOn();
    const std::string fileName(m_fileName->GetFileName().GetView());
    // Messages are reported as they arrive. A fatal one is also thrown, which ends the parsing
    // from inside this callback, while after any other the parser gets control back.
    const auto report = [this](const InterpolDataFileMessage& message) {
        const AErrorInFile error(static_cast<const KivValue*>(m_fileName), message.text.c_str(), message.line,
                                 !message.fatal);
        error.Report(ParamFunMessages::kSourceUnit, __LINE__);
        if (message.fatal)
            throw error;
    };
    const std::optional<std::string> text = ReadTextFile(fileName);
    if (!text) {
        // Being fatal, this message leaves through the throw in report, so T and Data stay
        // untouched.
        report({"The data file does not exist.", std::nullopt, true});
        return;
    }
    const std::optional<InterpolDataPoints> points = ParseInterpolDataText(*text, continueOnError, report);
    if (!points)
        return;
    // T gets one element per point and Data one row per component. Three points with two
    // components give the shapes {3} and {2, 3}, and the six values are copied in the order the
    // parser delivers them.
    const auto n = static_cast<std::int32_t>(points->t.size());
    m_t->Data().SetDimensions(std::vector<std::int32_t>{n});
    for (std::int32_t k = 0; k < n; ++k)
        m_t->Data()[k] = points->t[static_cast<std::size_t>(k)];
    m_data->Data().SetDimensions(std::vector<std::int32_t>{points->components, n});
    for (std::size_t i = 0; i < points->data.size(); ++i)
        m_data->Data()[static_cast<int>(i)] = points->data[i];
}

namespace {

// The first n elements of the data have the bytes of the copy (of n elements).
bool SameBytes(const AFloatData& data, const std::vector<double>& copy) {
    // Compares bits, not numbers: 0.0 and -0.0 count as a change, while a NaN with unchanged bits
    // does not, so it forces no endless rebuilding. The caller must first make sure that the data
    // holds at least as many elements as the copy.
    return copy.empty() || std::memcmp(data.DoubleElements(), copy.data(), copy.size() * sizeof(double)) == 0;
}

} // namespace

// Without a numeric interpolation the data is never current, so a rebuild that failed after
// dropping the old one is tried again even if the members are unchanged.
bool KivFunInterpol::IsPreparedDataCurrent() const {
    if (!m_prepared || !m_interpolation)
        return false;
    const AFloatData& t = m_t->Data();
    const AFloatData& data = m_data->Data();
    // The cheap comparisons of shapes and settings come first. The element counts must be tested
    // before SameBytes, which would otherwise read past the end of a shorter array. T may hold
    // more elements than m_points, because only its first n are copied.
    return m_prepared->tSizes == t.GetSizes() && m_prepared->dataSizes == data.GetSizes() &&
           m_prepared->type == m_type->Data().ElementVector() &&
           m_prepared->bsplineOrder == m_bsplineOrder->Data().ElementVector() &&
           m_prepared->fileName == m_fileName->GetFileName().GetView() &&
           static_cast<std::size_t>(t.GetCount()) >= m_points.size() &&
           static_cast<std::size_t>(data.GetCount()) == m_values.size() && SameBytes(t, m_points) &&
           SameBytes(data, m_values);
}

// Leaves out the elements of T and Data, since m_points and m_values already hold them. It
// therefore has to follow a rebuild that filled those copies.
void KivFunInterpol::KeepPreparedDataState() {
    m_prepared = PreparedState{m_t->Data().GetSizes(), m_data->Data().GetSizes(),
                               m_type->Data().ElementVector(), m_bsplineOrder->Data().ElementVector(),
                               std::string(m_fileName->GetFileName().GetView())};
}

// Runs from shape checks to copies to the choice of curve. A T of 4 elements with a 2 x 4 Data
// gives n = 4 and an output of 2 components.
void KivFunInterpol::PrepareFunctionData() {
    const AFloatData& t = m_t->Data();
    const AFloatData& data = m_data->Data();
    // With a FileName this message is skipped, and an empty table is caught by the check of n
    // below.
    if ((t.GetCount() == 0 || data.GetCount() == 0) && !m_fileName->IsDefinedInModel())
        ParamFunMessages::Fatal(
            this,
            "Data points must be specified by either 'FileName' or by initialization of both 'T' and 'Data'");
    const int n = t.GetRank() > 0 ? t.GetSize(0) : t.GetCount();
    if (n < 1)
        ParamFunMessages::Fatal(m_t, "An empty parameter array, T, is not allowed for an interpolation");
    const int columns = data.GetRank() >= 2 ? data.GetSize(1) : data.GetCount();
    if (columns != n)
        ParamFunMessages::Fatal(m_data,
                                "The matrix must contain the same number of columns as T has elements, "
                                "i.e., the number of data and parameter values must match");
    const int components = data.GetRank() >= 1 ? data.GetSize(0) : 1;
    SetOutputSizes({components});
    // The old interpolation was given pointers into the two vectors, so it goes before assign can
    // move their storage. Should a later check fail, no curve over outdated points remains.
    m_interpolation.reset();
    m_points.assign(t.DoubleElements(), t.DoubleElements() + n);
    m_values.assign(data.DoubleElements(), data.DoubleElements() + data.GetCount());

    const std::int32_t type = m_type->GetStateValue(0);
    // One point cannot span an interval, so each type falls back to the constant. This comes
    // before the BsplineOrder check, which a single point therefore never reaches.
    if (n < 2) {
        if (type != ConstantValue)
            ParamFunMessages::ImportantWarning(
                this, "The time array T must have at least two elements for a proper "
                      "interpolation. A constant function will be used instead");
        m_interpolation =
            std::make_unique<RUzod::AConstInterpolFunction>(n, m_points.data(), m_values.data(), components);
        return;
    }
    if (type != Bspline && m_bsplineOrder->IsDefinedInModel())
        ParamFunMessages::Fatal(this, "'BsplineOrder' can only be set for Type=Bspline.");
    switch (type) {
    case PiecewiseLinear:
        m_interpolation = std::make_unique<RUzod::APiecewiseLinearInterpol>(n, m_points.data(),
                                                                            m_values.data(), components);
        break;
    case Bezier:
        m_interpolation =
            std::make_unique<RUzod::ABezierInterpol>(n, m_points.data(), m_values.data(), components);
        break;
    case Bspline: {
        // Works on a local copy, so lowering the order leaves the model's BsplineOrder as it was.
        int order = m_bsplineOrder->Data()[0];
        if (order < 1)
            ParamFunMessages::Fatal(m_bsplineOrder,
                                    "The order of the B-spline interpolation must be at least 1.");
        if (n < order) {
            ParamFunMessages::ImportantWarning(
                this,
                "The order of the B-spline interpolation cannot exceed the number of data points. The order "
                "used internally has been decreased to the amount of data points.");
            order = n;
        }
        m_interpolation =
            std::make_unique<RUzod::ABsplineInterpol>(n, m_points.data(), m_values.data(), order, components);
        break;
    }
    // The constant type returns here, ahead of the monotonic check, so its T may be in any order.
    default:
        m_interpolation =
            std::make_unique<RUzod::AConstInterpolFunction>(n, m_points.data(), m_values.data(), components);
        return;
    }
    // Dropped before the message, so that a caller who catches the error does not keep a curve
    // over the refused points.
    if (!m_interpolation->CheckMonotonic()) {
        m_interpolation.reset();
        ParamFunMessages::Fatal(this, "Parameter values are not monotonically increasing.");
    }
}

// Before a successful rebuild there is no interpolation, and out is left unwritten.
void KivFunInterpol::Evaluate(double* out, double t) {
    if (!m_interpolation)
        return;
    if (!m_interpolation->SetX(t))
        ParamFunMessages::Fatal(this, kRefused);
    if (!m_interpolation->Evaluate(out, 0))
        ParamFunMessages::Fatal(this, kFailed);
}

void KivFunInterpol::EvaluateDerivative(double* out, double t, int order) {
    if (!m_interpolation)
        return;
    // A derivative asked at the parameter just evaluated reuses the position already set. The
    // negated comparison sends a NaN to SetX as well, because NaN equals nothing.
    if (!(t == m_interpolation->GetX()) && !m_interpolation->SetX(t))
        ParamFunMessages::Fatal(this, kRefused);
    if (!m_interpolation->Evaluate(out, order))
        ParamFunMessages::Fatal(this, kFailed);
}

// The pointer stays owned by this object. It is null before the first rebuild and dangles after
// the next one, so it must be fetched again then.
RUzod::AFunction* KivFunInterpol::GetNumericFunction() {
    return m_interpolation.get();
}
