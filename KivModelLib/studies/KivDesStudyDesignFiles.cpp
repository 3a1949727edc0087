// The design-value files of the design studies ("Save design", "Load design"): one line
//
//   MassVar 2.500000000000000e+00
//
// per design variable (its own name and its design value), or, for the extension ".kivset" in
// any case, statements of the model values the design variables link to, as modified-values
// files hold them:
//
//   Main.m = 2.5;
//
// Loading changes design variables only, and only to values within their bounds.

#include "KivModelLib/studies/KivDesStudy.h"

#include "KivModelLib/MechanicalMessages.h"
#include "KivModelLib/studies/KivDesVar.h"
#include "Kivlang/AClassOperations.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivObjectWalk.h"
#include "Kivlang/KivTreeRoots.h"
#include "Kivlang/KivValue.h"
#include "Kivlang/KivlangAppDefaults.h"
#include "Kivlang/ModelTextOptions.h"
#include "Kivlang/Parser/AData.h"
#include "Kivlang/Parser/AExpressionEqual3Gen.h"
#include "Kivlang/Parser/ANameScopeRecord.h"
#include "Kivlang/Parser/KivlangValueInitLoader.h"
#include "core/AUsrMsg.h"
#include "core/LogStream.h"
#include "core/LogTarget.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <locale>
#include <sstream>
#include <unordered_map>

namespace {

// Description and pattern pairs separated by a bar; the doubled bar ends the list.
constexpr const char* kDesignFilter = "All Files (*.*)|*.*||";
// File dialog flags: confirm overwriting, hide the read-only box, require an existing file.
constexpr int kOverwritePrompt = 0x2;
constexpr int kHideReadOnly = 0x4;
constexpr int kFileMustExist = 0x1000;

// Only the last extension counts, compared in lower case: "run.KIVSET" is a values file,
// "run.kivset.txt" is not. A bare ".kivset" has no extension for std::filesystem and takes the
// text form. The lambda takes unsigned char because std::tolower is undefined for negative char
// values.
bool IsModifiedValuesFile(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".kivset";
}

// A design value as the text form writes it: scientific, 15 digits after the point, whatever the
// locale.
std::string DesignValueText(double value) {
    // The longest text is 23 characters (sign, digit, point, 15 digits, "e+308"), so 64 are enough
    // and the error code needs no check. to_chars writes no terminating zero, hence the string is
    // built up to result.ptr.
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 15);
    return std::string(buffer, result.ptr);
}

// The model value a design variable's value lives in: the value its "Val" links to, else "Val".
KivValue& DesignTarget(KivDesVar& desVar) {
    KivValue* target = desVar.GetVal().GetTarget();
    return target != nullptr ? *target : desVar.GetVal();
}

// The position within DesignTarget's data. Without a link the target is the scalar "Val" itself,
// so 0 is the one valid element; a negative index is raised to 0 as well.
int DesignElement(KivDesVar& desVar) {
    return desVar.GetVal().GetTarget() != nullptr ? std::max(desVar.GetVal().GetElementIndex(), 0) : 0;
}

// The number a values-file statement gives the element, evaluated without assigning it.
bool StatementValue(AExpression3Gen& statement, int element, double& value) {
    // For "Main.m = 2.5" only the right side is evaluated. Evaluating the whole node would carry
    // out the assignment, and the value would reach the model before its bounds were checked.
    AExpression3Gen* expression = &statement;
    if (auto* equal = dynamic_cast<AExpressionEqual3Gen*>(&statement); equal && equal->GetRightSide())
        expression = equal->GetRightSide();
    expression->Link(false);
    expression->Evaluate(EvalMoment::Const, true, false);
    const AData* result = expression->GetResult();
    // A statement may give fewer elements than the design variable's index needs: element 3 of a
    // three-element result does not exist and is refused here.
    if (result == nullptr || element >= result->GetCount())
        return false;
    if (result->GetDouble(&value, element) == IKivano::IADataDone)
        return true;
    // A whole number such as 3 may be held as an integer that GetDouble does not deliver; it is
    // read as int and widened.
    int asInt = 0;
    if (result->GetInt(&asInt, element) != IKivano::IADataDone)
        return false;
    value = asInt;
    return true;
}

} // namespace

// The entries keep the addresses of the two function objects, so everything here is static and
// lives as long as the table. The base class table is passed in first, which keeps the operations
// of KivStudy available on a design study.
AClassOperations* KivDesStudy::GetClassOperations() {
    static const CDoClassOperationFunction<KivDesStudy> save(&KivDesStudy::SaveDesign);
    static const CDoClassOperationFunction<KivDesStudy> load(&KivDesStudy::LoadDesign);
    static const ClassOperationEntry own[] = {
        MakeClassOperation("Save design", &save,
                           {ArgumentSpec("f", "file", "Path of design data file", ProgramArgOption::Text,
                                         "design-data-file")}),
        MakeClassOperation("Load design", &load,
                           {ArgumentSpec("f", "file", "Path of design data file", ProgramArgOption::Text,
                                         "design-data-file")}),
        {},
    };
    static AClassOperations table(KivStudy::GetClassOperations(), own);
    table.BuildInterfaceTable();
    return &table;
}

// The argument at position 0 wins. The dialog is shown only when that gives nothing, an
// application exists and asking is allowed; a run that may not ask therefore gets an empty path,
// which both callers treat as canceled.
std::string KivDesStudy::DesignFilePath(const IADataList* arguments, void* context, bool save) const {
    std::string path;
    GetOperationFilePath(path, arguments, 0, context);
    IKivano::I2KivanoApp* engine = IKivano::I2KivanoApp::Instance();
    if (path.empty() && engine != nullptr && IKivano::I2KivanoApp::AskingIsAllowed()) {
        std::string fileName;
        // The flags add up to 0x6 when saving (hide read-only, confirm overwriting) and to 0x1004
        // when loading (hide read-only, file must exist).
        engine->AskFileName(fileName, path, !save, "", save ? "Saving design..." : "Loading design...",
                            kHideReadOnly | (save ? kOverwritePrompt : kFileMustExist), kDesignFilter);
    }
    return path;
}

void KivDesStudy::SaveDesign(const ACollectedStr&, const IADataList* arguments, void* context) {
    LogStream(LogTargets::System.Info) << GetCompleteName(this) << " :  Saving design...\n";
    const std::string path = DesignFilePath(arguments, context, true);
    if (path.empty()) {
        LogTargets::System.Info.Log("...saving canceled\n");
        return;
    }
    // The temporary file variable turns the given path into the file name to use. The name is
    // copied into a string of its own, so it does not depend on the variable that is deleted
    // below.
    std::unique_ptr<KivFileVar> file = CreateTempFileVar(path);
    const std::string resolved(file->GetFileName().GetView());
    SaveDesignFile(resolved);
    DeleteTempFileVar(std::move(file), true);
}

void KivDesStudy::LoadDesign(const ACollectedStr&, const IADataList* arguments, void* context) {
    LogStream(LogTargets::System.Info) << GetCompleteName(this) << " :  Loading design...\n";
    const std::string path = DesignFilePath(arguments, context, false);
    if (path.empty()) {
        LogTargets::System.Info.Log("...loading canceled\n");
        return;
    }
    std::unique_ptr<KivFileVar> file = CreateTempFileVar(path);
    const std::string resolved(file->GetFileName().GetView());
    LoadDesignFile(resolved);
    DeleteTempFileVar(std::move(file), false);
}

// The text is built completely before the file is opened, because opening truncates it: if writing
// a definition throws, the previous file is still whole.
void KivDesStudy::SaveDesignFile(const std::string& path) {
    std::ostringstream text;
    if (IsModifiedValuesFile(path)) {
        ModelTextOptions options;
        options.completeNameAtTop = 1;
        options.expandFolders = 1;
        options.value = 1;
        options.numberStyle = KivlangAppDefaults::GetNumberStyle();
        for (int i = 0; i < GetDesVarCount(); ++i) {
            // The whole linked value is written even when the design variable stands for one
            // element of it; loading picks the element out again by its index.
            const KivValue& target = DesignTarget(*GetDesVar(i));
            text << GetCompleteName(&target) << " = ";
            target.WriteDefinition(text, 0, &options);
            text << ";\n";
        }
    } else {
        for (int i = 0; i < GetDesVarCount(); ++i) {
            // The text form uses the design variable's own name, not its complete name, since
            // ReadDesignValues compares with exactly that name.
            const KivDesVar* desVar = GetDesVar(i);
            text << desVar->GetName().GetView() << ' ' << DesignValueText(desVar->GetDesignValue()) << '\n';
        }
    }
    // Binary mode keeps the line ends the same on every platform.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out.is_open())
        AErrorInDesignStudy_DesignInitializationIssue(
            this, "Failed saving design values to file. The file could not be opened for writing.",
            AUsrIO::FatalError)
            .Report(__FILE__, __LINE__);
    // On a stream that failed to open this output does nothing.
    out << text.str();
}

void KivDesStudy::LoadDesignFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Some platforms open a directory for reading without an error, so it is tested separately.
    // The overload with an error code does not throw when the path cannot be examined.
    std::error_code error;
    if (!in.is_open() || std::filesystem::is_directory(path, error))
        AErrorInDesignStudy_DesignInitializationIssue(
            this, "Failed loading design values from file. The file could not be opened for reading.",
            AUsrIO::FatalError)
            .Report(__FILE__, __LINE__);
    if (IsModifiedValuesFile(path)) {
        // The loader opens the file by its path itself; the stream served only to test that it can
        // be read.
        in.close();
        ReadModifiedValuesDesign(path);
        return;
    }
    ReadDesignValues(in);
}

KivDesStudy::DesignMark KivDesStudy::ApplyDesignValue(KivDesVar& desVar, double value) {
    // Written as a negated range test so that NaN, for which every comparison is false, counts as
    // out of bounds. With bounds 1 and 3 the value 3 is taken, while 3.5 is refused and not moved
    // to 3.
    if (!(desVar.GetLowerBound() <= value && value <= desVar.GetUpperBound()))
        return DesignMark::OutOfBounds;
    desVar.SetDesignValue(value);
    return DesignMark::Updated;
}

void KivDesStudy::ReadDesignValues(std::istream& in) {
    // The files are written with a decimal point, so reading must not follow a global locale that
    // expects a comma.
    in.imbue(std::locale::classic());
    const int n = GetDesVarCount();
    std::vector<DesignMark> marks(static_cast<std::size_t>(n), DesignMark::NotFound);
    int valuesRead = 0;
    int unmatched = 0;
    std::string name;
    double value = 0.0;
    // Pairs are separated by any white space, not by lines. The first value that is no number ends
    // the reading, and design variables named only after it stay NotFound.
    while (in >> name >> value) {
        // Counted as unmatched first and taken back when a design variable has the name. A value
        // out of bounds is thus neither unmatched nor counted as read.
        ++unmatched;
        for (int i = 0; i < n; ++i) {
            KivDesVar* desVar = GetDesVar(i);
            if (desVar->GetName().GetView() != name)
                continue;
            --unmatched;
            marks[static_cast<std::size_t>(i)] = ApplyDesignValue(*desVar, value);
            if (marks[static_cast<std::size_t>(i)] == DesignMark::Updated)
                ++valuesRead;
        }
    }
    ReportDesignMarks(marks, valuesRead, unmatched);
}

void KivDesStudy::ReadModifiedValuesDesign(const std::string& path) {
    // The statements of the file are parsed onto the model, but only those of the design
    // variables' values are taken, and only within the bounds; every other value stays.
    KivFolder* root = KivTreeRoots::GetModelRoot();
    const int n = GetDesVarCount();
    std::vector<DesignMark> marks(static_cast<std::size_t>(n), DesignMark::NotFound);
    int valuesRead = 0;
    int unmatched = 0;
    KivlangValueInitLoader loader(root != nullptr ? static_cast<KivObject*>(root) : this,
                                  KivTreeRoots::GetGlobalRoot(), nullptr, 1);
    // Nothing has been applied to a design variable at this point, so returning here leaves the
    // design as it was.
    if (loader.Load(path.c_str()) == nullptr || loader.GetParseResult() != 0) {
        AErrorInDesignStudy_DesignInitializationIssue(
            this, "Failed loading design values from file. The file could not be read.", AUsrIO::FatalError)
            .Report(__FILE__, __LINE__);
        return;
    }
    // One model value can serve several design variables, for instance two elements of the same
    // array, so each value maps to a list of positions.
    std::unordered_map<const KivValue*, std::vector<int>> designOf;
    for (int i = 0; i < n; ++i)
        designOf[&DesignTarget(*GetDesVar(i))].push_back(i);
    for (KivValueWalk walk(root != nullptr ? static_cast<KivObject*>(root) : this); !walk.IsDone();
         walk.Advance()) {
        const KivValue* value = KivValue::DynamicCast(walk.Current());
        const ANameScopeRecord* record = value->GetConstructionScope();
        // Only a value with an initialiser in its scope record has a statement to take a number
        // from; the others are passed over without being counted.
        if (record == nullptr || record->GetInitialiser() == nullptr)
            continue;
        const auto found = designOf.find(value);
        if (found == designOf.end()) {
            // Here the count is of model values with a statement that no design variable links to,
            // one for each such value.
            ++unmatched;
            LogStream(LogTargets::System.Warning)
                << "WARNING: " << GetCompleteName(value) << " is no design variable of "
                << GetCompleteName(this) << " and was not loaded\n";
            continue;
        }
        for (const int i : found->second) {
            KivDesVar& desVar = *GetDesVar(i);
            double number = 0.0;
            // A statement that yields no number for this element leaves the mark at NotFound. With
            // "{1, 2.5, 4}" and element 1, number becomes 2.5 and goes on to the bounds test.
            if (!StatementValue(*record->GetInitialiser(), DesignElement(desVar), number))
                continue;
            marks[static_cast<std::size_t>(i)] = ApplyDesignValue(desVar, number);
            if (marks[static_cast<std::size_t>(i)] == DesignMark::Updated)
                ++valuesRead;
            else
                LogStream(LogTargets::System.Error)
                    << "ERROR: " << GetCompleteName(value) << " loaded outside valid range !\n";
        }
    }
    ReportDesignMarks(marks, valuesRead, unmatched);
}

// The position in marks is the position of the design variable, so the set of design variables
// must not change between reading and reporting. The two counts describe the file's entries, while
// the messages below go through the design variables: unmatched is what the file has too much,
// NotFound is what it lacks.
void KivDesStudy::ReportDesignMarks(const std::vector<DesignMark>& marks, int valuesRead,
                                    int unmatched) const {
    LogStream(LogTargets::System.Info) << "Number of values read :  " << valuesRead << "\n";
    LogStream(LogTargets::System.Info) << "Number of design variables not found :  " << unmatched << "\n";
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const KivDesVar* desVar = GetDesVar(static_cast<int>(i));
        switch (marks[i]) {
        case DesignMark::Updated:
            AErrorInDesignStudy_DesignInitializationIssue(desVar, "Design variable's value was updated",
                                                          AUsrIO::ImportantNotice)
                .Report(__FILE__, __LINE__);
            break;
        case DesignMark::NotFound:
            AErrorInDesignStudy_DesignInitializationIssue(
                desVar, "Design variable was not initialized because it was not found in the file",
                AUsrIO::ImportantWarning)
                .Report(__FILE__, __LINE__);
            break;
        case DesignMark::OutOfBounds:
            AErrorInDesignStudy_DesignInitializationIssue(
                desVar,
                "Design variable was not initialized because the value was outside the allowed bounds",
                AUsrIO::Error)
                .Report(__FILE__, __LINE__);
            break;
        }
    }
}
