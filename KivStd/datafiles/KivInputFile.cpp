/*
 * Turns a text table into a parameter vector and a matrix, merging in default values and keeping
 * the size that the first load fixed. Evaluating the update counter leads through UpdateData to
 * LoadData, which has ParseDataFile flatten the file into one array of equally long lines and then
 * copies, truncates or extends them. ReadTFile uses the same parser quietly for a separate look at
 * the parameter column. Both paths read the counter and the reload switch to decide whether to
 * open the file at all.
 */
#include "KivStd/datafiles/KivInputFile.h"

#include "Kivlang/CreateMember.h"
#include "Kivlang/FileMessages.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/ObjectMessages.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <locale>
#include <sstream>
#include <string>

namespace {

// A finite marker rather than NaN, so a value missing from a short line stays distinct from an
// element that nothing filled.
constexpr double kMissing = 1.7976931348623157e308;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

template <typename T>
T* MakeMember(KivFolder* owner, const char* name, InitDemand demand, EvalMoment moment) {
    return CreateMember<T>(owner, name, demand, moment);
}

KivSwitchVar* MakeSwitch(KivFolder* owner, const char* name, InitDemand demand, EvalMoment moment, bool on) {
    auto* flag = CreateMember<KivSwitchVar>(owner, name, demand, moment);
    flag->SetOn(on);
    return flag;
}

// A negative size in any dimension counts as unsized, which lets LoadData tell the first load from
// a reload by the shape alone.
bool IsUnsized(const AData& data) {
    const ADimensions* shape = data.GetDimensions();
    if (shape->GetKind() == ADimensions::KindUndefined)
        return true;
    for (int i = 0; i < shape->GetRank(); ++i)
        if (shape->GetSize(i) < 0)
            return true;
    return false;
}

// The size of dimension i; 0 for a value that is unsized or has fewer dimensions.
int SizeOf(const AData& data, int i) {
    if (IsUnsized(data) || i >= data.GetRank())
        return 0;
    return data.GetSize(i);
}

// The numbers at the start of a line (commas count as blanks), up to the first text that is not
// one.
std::vector<double> NumbersOfLine(std::string line) {
    // "1, 2.5 abc 3" gives 1 and 2.5, because extraction stops at the text. "1,,2" gives two
    // numbers, since neighbouring commas merge like blanks.
    std::replace(line.begin(), line.end(), ',', ' ');
    std::istringstream in(line);
    // The classic locale keeps "." as the decimal point whatever the global locale of the process
    // is.
    in.imbue(std::locale::classic());
    std::vector<double> numbers;
    for (double number = 0.0; in >> number;)
        numbers.push_back(number);
    return numbers;
}

} // namespace

KivInputFile::KivInputFile(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivDataFileBase(owner, name, std::move(spec)),
      m_t(MakeMember<KivVector>(this, "T", InitDemand::Denied, EvalMoment::DesignVar)),
      m_data(MakeMember<KivMatrix>(this, "Data", InitDemand::Denied, EvalMoment::DesignVar)),
      m_tFile(MakeMember<KivVector>(this, "TFile", InitDemand::Denied, EvalMoment::DesignVar)),
      m_tFileIncreasing(
          MakeSwitch(this, "TFileIsMonotoneIncreasing", InitDemand::Denied, EvalMoment::DesignVar, false)),
      m_tFileNumRead(
          KivIntVar::CreateMember(this, "TFileNumRead", InitDemand::Denied, EvalMoment::DesignVar)),
      m_fileErrorContinue(
          MakeSwitch(this, "FileErrorContinueOnOff", InitDemand::Optional, EvalMoment::Const, false)),
      m_tOnOff(MakeSwitch(this, "TOnOff", InitDemand::Optional, EvalMoment::Const, true)),
      m_reload(MakeSwitch(this, "ReloadOnOff", InitDemand::Optional, EvalMoment::Const, false)),
      m_suppressWarnings(
          MakeSwitch(this, "SuppressWarningsOnOff", InitDemand::Optional, EvalMoment::Const, false)),
      m_alwaysUseData0(
          MakeSwitch(this, "AlwaysUseData0", InitDemand::Optional, EvalMoment::DesignVar, false)),
      m_t0(MakeMember<KivVector>(this, "T0", InitDemand::Optional, EvalMoment::DesignVar)),
      m_data0(MakeMember<KivMatrix>(this, "Data0", InitDemand::Optional, EvalMoment::DesignVar)),
      m_dataInFile(KivIntVar::CreateMember(this, "nDataInFile", InitDemand::Denied, EvalMoment::DesignVar)) {
    m_dataInFile->Data()[0] = 0;
    KivIntVar& update = GetUpdData();
    for (KivValue* dependency : std::initializer_list<KivValue*>{
             m_tOnOff, m_reload, m_t0, m_data0, m_alwaysUseData0, m_tFile, m_tFileIncreasing, m_tFileNumRead})
        update.AddDependency(dependency);
    // Both values are set by ReadTFile, which runs as the evaluation function of TFile, so they
    // are current only after TFile is.
    m_tFileIncreasing->AddDependency(m_tFile);
    m_tFileNumRead->AddDependency(m_tFile);
    m_t->AddValueDependency(&update);
    m_data->AddValueDependency(&update);
    m_tFile->SetEvaluationFunction(this, &KivInputFile::UpdateTFile);
}

// Suppression lowers the kind of the message; the report itself is still made.
int KivInputFile::WarningKind() const {
    return m_suppressWarnings->IsOn() ? AUsrIO::Warning : AUsrIO::ImportantWarning;
}

int KivInputFile::ErrorKind() const {
    return m_fileErrorContinue->IsOn() ? AUsrIO::Error : AUsrIO::FatalError;
}

void KivInputFile::Report(const char* text, int line, int kind) const {
    // Placed at the file value, so the message shows the file's full path and leads to the model
    // line that names it.
    AErrorInFile(static_cast<const KivObject*>(&GetFileName()), text,
                 line > 0 ? std::optional<int64_t>(line) : std::nullopt,
                 static_cast<AUsrIO::MessageKind>(kind))
        .Report(__FILE__, __LINE__);
}

// The base version is not called, so the counter counts loads here, not evaluations. It goes up
// after LoadData, so a load that ends in an exception is not counted and the next evaluation tries
// again.
void KivInputFile::UpdateData() {
    if (m_reload->IsOn() || GetUpdData().Data()[0] < 1) {
        LoadData();
        ++GetUpdData().Data()[0];
    }
}

void KivInputFile::UpdateTFile() {
    if (m_reload->IsOn() || GetUpdData().Data()[0] < 1)
        ReadTFile();
}

bool KivInputFile::ParseDataFile(std::vector<double>& values, int& dataCount, bool continueOnError,
                                 bool quiet) {
    const int errorKind = continueOnError ? AUsrIO::Error : AUsrIO::FatalError;
    // Defaults can replace the file only if Data0 is given and, while the parameter column is in
    // use, T0 as well. A file that cannot be opened is then worth a warning instead of an error.
    const bool defaults = m_data0->IsDefinedInModel() && (!m_tOnOff->IsOn() || m_t0->IsDefinedInModel());
    // Binary mode may leave a carriage return at the end of a line; number extraction skips it as
    // white space.
    std::ifstream in(std::string(GetFileName().GetFileName().GetView()), std::ios::binary);
    if (!in.is_open()) {
        if (!quiet)
            Report("The data file does not exist.", 0, defaults ? WarningKind() : errorKind);
        return false;
    }
    int perLine = 0; // V: unset while 0
    int tooMany = 0;
    int tooFew = 0;
    int lineNumber = 0;
    for (std::string line; std::getline(in, line);) {
        ++lineNumber;
        const std::vector<double> numbers = NumbersOfLine(line);
        const int n = static_cast<int>(numbers.size());
        if (perLine == 0) {
            values.insert(values.end(), numbers.begin(), numbers.end());
            if (n >= 2) {
                perLine = n;
                dataCount = n - 1;
            } else if (n == 1) {
                if (!quiet && m_tOnOff->IsOn())
                    Report("There appears to be no data point values in the first line containing data, only "
                           "the "
                           "parameter value was found.",
                           lineNumber, errorKind);
                return false;
            }
            continue;
        }
        if (n == 0)
            continue;
        // Each line must take exactly perLine slots, because callers find line i at i * perLine.
        // With perLine 3, the line "1 2 3 4" adds 1 2 3, and "1 2" adds 1 2 and the marker.
        values.insert(values.end(), numbers.begin(), numbers.begin() + std::min(n, perLine));
        if (n > perLine && !quiet) {
            ++tooMany;
            // The first case is reported with its line, the second as a general message, and later
            // ones only raise the count.
            if (tooMany == 1)
                Report("Too many values on line in data file.", lineNumber, errorKind);
            else if (tooMany == 2)
                Report("Too many values on multiple lines in data file.", 0, errorKind);
        }
        if (n < perLine) {
            if (!quiet) {
                ++tooFew;
                if (tooFew == 1)
                    Report("Unexpected end of line in data file.", lineNumber, errorKind);
                else if (tooFew == 2)
                    Report("Unexpected end of multiples line in data file.", 0, errorKind);
            }
            // The padding stays outside the quiet test: without it, a quiet read would shift every
            // later line.
            values.insert(values.end(), static_cast<std::size_t>(perLine - n), kMissing);
        }
    }
    // A file without numbers also ends here, with values empty and dataCount untouched. Callers
    // start it at 0, so they compute 0 lines.
    return true;
}

void KivInputFile::LoadData() {
    const bool tOn = m_tOnOff->IsOn();
    std::vector<double> values;
    int dataCount = 0; // V - 1
    const bool ok = ParseDataFile(values, dataCount, m_fileErrorContinue->IsOn(), false);
    // The divisor is at least 1, even after a failed read. Twelve values with dataCount 2 make 4
    // lines.
    int lines = static_cast<int>(values.size()) / (dataCount + 1);
    const int dataRows = tOn ? dataCount : dataCount + 1;

    AFloatData& t0 = m_t0->Data();
    AFloatData& data0 = m_data0->Data();
    const bool t0Defined = m_t0->IsDefinedInModel();
    const bool data0Defined = m_data0->IsDefinedInModel();
    // Points are the columns of Data0, so its second dimension is compared with the length of T0.
    if (t0Defined && data0Defined && t0.GetCount() != SizeOf(data0, 1))
        KivErrorInObject_IncompleteCodedError(
            m_data0,
            "The matrix must contain the same number of columns as T0 has elements, "
            "i.e., the number of data and parameter values must match",
            AUsrIO::FatalError)
            .Report(__FILE__, __LINE__);

    AFloatData& t = m_t->Data();
    AFloatData& data = m_data->Data();
    // Must be taken before the sizes are set further down, since the matrix no longer looks
    // unsized after that.
    const bool firstLoad = IsUnsized(data);
    if (!firstLoad && ok && SizeOf(data, 0) != dataRows) {
        Report("Reloading data from file, a different number of elements on data lines was found. Data in "
               "file is "
               "ignored.",
               0, WarningKind());
        // Zero lines sends the rest of the method down the path for a file without data, so only
        // the defaults are filled in.
        lines = 0;
        dataCount = 0;
    } else if (lines == 0) {
        dataCount = 0;
    }
    if (!firstLoad && lines != 0) {
        if (lines > SizeOf(data, 1))
            Report(
                "Reloading data from file, the number of data points is greater than previously allocated. "
                "Excessive data from the file will be truncated.",
                0, WarningKind());
        else if (lines < SizeOf(data, 1))
            Report("Reloading data from file, the number of data points is less than previously allocated. "
                   "Remaining "
                   "data will be filled by extrapolation.",
                   0, WarningKind());
    }
    // Stored before AlwaysUseData0 clears the count and without a cap at the matrix size, so it
    // can exceed the number of points used.
    m_dataInFile->Data()[0] = lines;
    if (m_alwaysUseData0->IsOn()) {
        lines = 0;
        dataCount = 0;
    }

    // The larger source decides: 3 file lines and 5 columns in Data0 allocate 5 points, and the
    // last two are extrapolated in the rows that the file fills.
    const int points = std::max(SizeOf(data0, 1), lines);
    const int rows = std::max(SizeOf(data0, 0), dataCount) + (tOn ? 0 : 1);
    // With TOnOff off, a still unsized T gets length 0, which is why later accesses to it are
    // guarded by its count.
    if (IsUnsized(t))
        t.SetDimensions(std::vector<std::int32_t>{tOn ? points : 0});
    if (firstLoad)
        data.SetDimensions(std::vector<std::int32_t>{rows, points});
    const int columns = SizeOf(data, 1);
    const int dataRowCount = SizeOf(data, 0);
    // The allocated width limits a reload: 8 lines into 5 columns use the first 5, while 3 lines
    // leave two columns to extrapolate.
    const int n = std::min(lines, columns);
    if (firstLoad && !m_alwaysUseData0->IsOn()) {
        if (n == 0)
            Report("No data points found in file. Default data in 'T0' and 'Data0' is used.", 0,
                   WarningKind());
        else if (n < columns)
            Report("Loading data from file, the number of data points is less than allocated. Remaining data "
                   "will be "
                   "filled by extrapolation.",
                   0, WarningKind());
    }

    // Clears what an earlier load left, so an element covered by neither defaults nor file shows
    // NaN instead of a stale number.
    std::fill_n(t.DoubleElements(), t.GetCount(), kNaN);
    std::fill_n(data.DoubleElements(), data.GetCount(), kNaN);
    const auto at = [&](int row, int column) -> double& { return data[row * columns + column]; };
    if (tOn && t0Defined)
        for (int i = 0; i < std::min(t.GetCount(), t0.GetCount()); ++i)
            t[i] = t0[i];
    // Defaults go in first and file values overwrite them, so rows beyond the file's columns keep
    // their Data0 values.
    if (data0Defined)
        for (int c = 0; c < std::min(dataRowCount, SizeOf(data0, 0)); ++c)
            for (int i = 0; i < std::min(columns, SizeOf(data0, 1)); ++i)
                at(c, i) = data0[c * SizeOf(data0, 1) + i];
    if (n <= 0)
        return;
    const int perLine = dataCount + 1;
    // For the line "0.1 5 6", TOnOff On puts 0.1 into T and 5 and 6 into two rows; Off puts all
    // three into rows.
    const int first = tOn ? 1 : 0;                     // the position of d0 in a line
    const int filed = tOn ? dataCount : dataCount + 1; // the data rows a line fills
    for (int i = 0; i < n; ++i) {
        const double* line = values.data() + static_cast<std::ptrdiff_t>(i) * perLine;
        if (tOn && i < t.GetCount())
            t[i] = line[0];
        for (int c = 0; c < std::min(filed, dataRowCount); ++c)
            at(c, i) = line[first + c];
    }
    // The last interval is repeated, or 1.0 is used after a single point. Parameters 0, 0.5, 1.5
    // give step 1, so the next two points are 2.5 and 3.5, while the data repeat column n - 1.
    const double step = tOn && n >= 2 && n - 1 < t.GetCount() ? t[n - 1] - t[n - 2] : 1.0;
    for (int i = n; i < columns; ++i) {
        if (tOn && i < t.GetCount() && n - 1 < t.GetCount())
            t[i] = t[n - 1] + (i - n + 1) * step;
        for (int c = 0; c < std::min(filed, dataRowCount); ++c)
            at(c, i) = at(c, n - 1);
    }
}

void KivInputFile::ReadTFile() {
    if (!m_tOnOff->IsOn())
        return;
    std::vector<double> values;
    int dataCount = 0;
    // Quiet, because LoadData reports the same problems when it reads the file.
    const bool ok = ParseDataFile(values, dataCount, true, true);
    const int lines = static_cast<int>(values.size()) / (dataCount + 1);
    AFloatData& tFile = m_tFile->Data();
    // TFile takes the shape of T0, but the count and the monotone test cover the whole file: with
    // 3 elements in T0 and 5 lines, 3 parameters are stored and 5 are counted.
    tFile.SetDimensions(m_t0->Data().GetDimensions()->SizeVector());
    std::fill_n(tFile.DoubleElements(), tFile.GetCount(), kNaN);
    if (!ok) {
        m_tFileNumRead->Data()[0] = 0;
        m_tFileIncreasing->SetOn(false);
        return;
    }
    bool increasing = true;
    for (int i = 0; i < lines; ++i) {
        const double parameter =
            values[static_cast<std::size_t>(i) * static_cast<std::size_t>(dataCount + 1)];
        if (i < tFile.GetCount())
            tFile[i] = parameter;
        // The negated comparison makes equal neighbours and NaN count as not increasing. With
        // fewer than two lines nothing is compared and the switch ends up On.
        if (i > 0 &&
            !(parameter > values[static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(dataCount + 1)]))
            increasing = false;
    }
    m_tFileNumRead->Data()[0] = lines;
    m_tFileIncreasing->SetOn(increasing);
}
