/*
 * Writes an output file phase by phase, through either a C file handle or a C++ stream. WriteFile
 * resolves the path, refreshes the number format and picks the route by the stream kind; the route
 * opens the file, calls the virtual writers for the phase, checks for errors and closes it.
 * Between calls only the header's length and end and the once-per-run report flag are kept, so
 * Create must come before the rows. "Save output" uses the same routine with the whole-file phase.
 */
#include "KivStd/KivOutputFileBase.h"

#include "KivStd/KivStyleNumeric1.h"
#include "Kivlang/AClassOperations.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/FileMessages.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivString.h"
#include "core/LogStream.h"
#include "core/ProgramArgOption.h"
#include "core/TextEncoding.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <locale>
#include <sstream>
#include <system_error>
#include <unistd.h>

namespace {

constexpr char kCannotCreate[] = "The output data file does not exist and cannot be created.";
constexpr char kCannotAppend[] =
    "The output data file cannot be opened to append to it; the rest of this run is not written to it.";
constexpr char kWriteFailed[] = "Writing to the output data file failed; the file is incomplete.";
constexpr char kHeaderNotReplaced[] =
    "The header of the output data file could not be brought up to date; the file keeps its old header.";

bool IsCreatingPhase(int phase) {
    return phase == KivOutputFileBase::WholeFile || phase == KivOutputFileBase::Create;
}

// The stream's number format from the number style: fixed, exponent or general notation by
// "Style", "Digits" above 0 as the precision; the "C" locale's decimal point.
void PrepareNumberFormat(std::ostream& out, KivStyleNumeric1f& style) {
    // A locale with a decimal comma would otherwise change the numbers in the file.
    out.imbue(std::locale::classic());
    switch (style.GetStyle().GetValue()) {
    case 0:
        out.setf(std::ios::fixed, std::ios::floatfield);
        break;
    case 1:
        out.setf(std::ios::scientific, std::ios::floatfield);
        break;
    default:
        out.unsetf(std::ios::floatfield);
        break;
    }
    // With 0 or less the stream keeps its own default precision of 6.
    const int digits = style.GetDigits().Data()[0];
    if (digits > 0)
        out.precision(digits);
}

} // namespace

Aostream::~Aostream() {
    // Closes the handle only when a writer leaves by an exception; on the normal way
    // WriteWithHandle has closed it and set it to null.
    if (file != nullptr)
        std::fclose(file);
}

KivOutputFileBase::KivOutputFileBase(KivFolder* owner, const ACollectedStr& name, MemberSpec spec,
                                     int streamKind)
    : KivDataFileBase(owner, name, std::move(spec)), m_streamKind(streamKind),
      m_numberFormat(
          CreateMember<KivStyleNumeric1f>(this, "NumberFormat", InitDemand::Optional, EvalMoment::Const)) {
    m_numberFormat->GetDigits().Data()[0] = 15;
    // The longest number fits exactly: sign 1, leading digit 1, point 1, 15 digits and an exponent
    // such as e+100 with 5 make 23.
    m_numberFormat->GetWidth().Data()[0] = 23;
    m_numberFormat->GetStyle().AssignFromText("ScientificNumber", 0, 0);
}

void KivOutputFileBase::SetUpColumns(KivStudy* study, KivObject* operation) {
    m_study = study;
    m_operation = operation;
    m_problemReported = false;
}

void KivOutputFileBase::WriteWholeToStream(std::ostream& out) {
    WriteHeader(out);
    WriteRow(out);
    WriteFooter(out);
}

void KivOutputFileBase::WriteWholeToFile(Aostream& out) {
    WriteHeaderToFile(out);
    WriteRowToFile(out);
    WriteFooterToFile(out);
}

std::string KivOutputFileBase::ResolvePath(const char* fileName) {
    // A name that cannot be decoded is used as it was given.
    if (fileName != nullptr)
        return DecodeCharRefs(fileName).value_or(fileName);
    return std::string(GetFileName().GetFileName().GetView());
}

void KivOutputFileBase::ReportProblem(const char* given, const std::string& path, const char* text,
                                      bool oncePerRun) {
    // Reports made without oncePerRun neither look at the flag nor set it: after a failed
    // creation, the first failed append is still reported and the following ones are silent.
    if (oncePerRun) {
        if (m_problemReported)
            return;
        m_problemReported = true;
    }
    AErrorInFile(given != nullptr ? given : path.c_str(), text, std::nullopt, true)
        .Report(__FILE__, __LINE__);
}

void KivOutputFileBase::WriteFile(int phase, const char* fileName) {
    const std::string path = ResolvePath(fileName);
    // The number format follows the number style's members as they are now.
    m_numberFormat->SyncFormatStr();
    // A new file starts a new run for the reports too, even without a call to SetUpColumns.
    if (IsCreatingPhase(phase))
        m_problemReported = false;
    if (m_streamKind == 1)
        WriteWithHandle(phase, path, fileName);
    else
        WriteWithStream(phase, path, fileName);
}

void KivOutputFileBase::WriteWithHandle(int phase, const std::string& path, const char* given) {
    Aostream out;
    // "w+" empties or creates the file; "a+" puts every write at the end, so the rows need no
    // seek.
    out.file = std::fopen(path.c_str(), IsCreatingPhase(phase) ? "w+" : "a+");
    out.format = m_numberFormat->GetFormatText();
    if (out.file == nullptr) {
        ReportProblem(given, path, IsCreatingPhase(phase) ? kCannotCreate : kCannotAppend,
                      !IsCreatingPhase(phase));
        return;
    }
    switch (phase) {
    case WholeFile:
        WriteWholeToFile(out);
        break;
    case Create:
        WriteHeaderToFile(out);
        break;
    case AppendRow:
        WriteRowToFile(out);
        break;
    default:
        WriteFooterToFile(out);
        break;
    }
    // Read before the close, after which the handle may not be used. The close is checked as well,
    // because it writes out the buffer and can fail on a full disk when the prints before it
    // succeeded.
    const bool failed = std::ferror(out.file) != 0;
    const bool closeFailed = std::fclose(out.file) != 0;
    out.file = nullptr;
    if (failed || closeFailed)
        ReportProblem(given, path, kWriteFailed, true);
}

void KivOutputFileBase::WriteWithStream(int phase, const std::string& path, const char* given) {
    const bool creating = IsCreatingPhase(phase);
    // Without trunc, in and out together keep the contents but need an existing file: a row for a
    // missing file fails here and does not create one without a header.
    std::fstream file(path, creating ? std::ios::out | std::ios::trunc | std::ios::binary
                                     : std::ios::in | std::ios::out | std::ios::binary);
    if (!file.is_open()) {
        ReportProblem(given, path, creating ? kCannotCreate : kCannotAppend, !creating);
        return;
    }
    PrepareNumberFormat(file, *m_numberFormat);
    bool replaceHeader = false;
    std::string newHeader;
    switch (phase) {
    case WholeFile:
        // Leaves the recorded header length and end alone, so saving to another path in the middle
        // of a run does not disturb that run's own file.
        WriteWholeToStream(file);
        break;
    case Create: {
        // Built in memory first to learn its size in bytes, which later decides how it can be
        // replaced and where the rows begin.
        std::ostringstream header;
        header.imbue(std::locale::classic());
        WriteHeader(header);
        const std::string text = header.str();
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
        m_headerLength = text.size();
        m_headerEnd = static_cast<std::int64_t>(text.size());
        break;
    }
    case AppendRow: {
        // The file opens at position 0, where the row would overwrite the header.
        file.seekp(0, std::ios::end);
        WriteRow(file);
        // Asked after WriteRow, so that the new header can take account of the row just written.
        if (HeaderNeedsRewrite()) {
            std::ostringstream header;
            header.imbue(std::locale::classic());
            WriteHeader(header);
            newHeader = header.str();
            // With an old header of 120 bytes, a new one of 120 goes over it in place; one of 124
            // would run over the first 4 bytes of the rows, so the file is rebuilt instead.
            if (newHeader.size() == m_headerLength) {
                file.seekp(0, std::ios::beg);
                file.write(newHeader.data(), static_cast<std::streamsize>(newHeader.size()));
            } else {
                replaceHeader = true;
            }
        }
        break;
    }
    default:
        file.seekp(0, std::ios::end);
        WriteFooter(file);
        break;
    }
    // Brings buffered data out, so that a failed write shows in the state read next; close can add
    // a failure of its own.
    file.flush();
    const bool failed = !file.good();
    file.close();
    if (failed || file.fail()) {
        ReportProblem(given, path, kWriteFailed, true);
        return;
    }
    // Waits until the file is closed, since ReplaceHeader reads the rows back from disk, the new
    // one included.
    if (replaceHeader) {
        if (!ReplaceHeader(path, newHeader)) {
            ReportProblem(given, path, kHeaderNotReplaced, true);
            return;
        }
        // Updated only after success: when the replacement fails, the file still has the old
        // header, and the old values still tell where its rows start.
        m_headerLength = newHeader.size();
        m_headerEnd = static_cast<std::int64_t>(newHeader.size());
    }
}

bool KivOutputFileBase::ReplaceHeader(const std::string& path, const std::string& header) {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open())
        return false;
    // Skips the old header by its recorded end; everything behind it is read into memory, so the
    // cost grows with the file.
    in.seekg(m_headerEnd, std::ios::beg);
    const std::string rows((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return false;
    in.close();
    const std::filesystem::path target(path);
    std::filesystem::path temporary = target;
    // The temporary file lies in the target's directory, so the rename stays within one file
    // system; the process id keeps two processes apart. For "out.txt" and process 4321 it is
    // "out.txt.kivtmp-4321".
    temporary += ".kivtmp-" + std::to_string(getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(header.data(), static_cast<std::streamsize>(header.size()));
        out.write(rows.data(), static_cast<std::streamsize>(rows.size()));
        out.close();
        // One check covers opening, both writes and closing, since a stream that has failed stays
        // failed. The target has not been touched by then.
        if (out.fail()) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, target, error);
    if (error) {
        // Reuses the error variable, whose value no longer matters: the result is false either
        // way.
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

AClassOperations* KivOutputFileBase::GetClassOperations() {
    static const CDoClassOperationFunction<KivOutputFileBase> save(&KivOutputFileBase::SaveOutputOperation);
    static const ClassOperationEntry own[] = {
        MakeClassOperation(
            "Save output", &save,
            {ArgumentSpec("f", "file", "Path of output data file", ProgramArgOption::Text, "output-file")}),
        {},
    };
    static AClassOperations table(KivFolder::GetClassOperations(), own);
    table.BuildInterfaceTable();
    return &table;
}

void KivOutputFileBase::SaveOutputOperation(const ACollectedStr&, const IADataList* arguments,
                                            void* context) {
    LogStream(LogTargets::System.Info) << GetCompleteName(this) << " :  "
                                       << "Saving output file..."
                                       << "\n";
    std::string path;
    GetOperationFilePath(path, arguments, 0, context);
    // Asks the application for a path only when the arguments gave none; without an application
    // instance the path stays empty and the saving ends as canceled.
    if (path.empty() && IKivano::I2KivanoApp::Instance() != nullptr)
        IKivano::I2KivanoApp::Instance()->FileRequest(path, "Saving output file...", true, "", "",
                                                      "Saving output file...", "All Files (*.*)|*.*||");
    if (path.empty()) {
        LogStream(LogTargets::System.Info) << "...saving canceled"
                                           << "\n";
        return;
    }
    std::unique_ptr<KivFileVar> target = CreateTempFileVar(path);
    const std::string written(target->GetFileName().GetView());
    bool opened = false;
    {
        // WriteFile returns nothing, so this trial opening is how the operation learns that the
        // path cannot be written. It already empties an existing file.
        std::ofstream test(written, std::ios::out | std::ios::trunc | std::ios::binary);
        opened = test.is_open();
    }
    if (!opened) {
        DeleteTempFileVar(std::move(target), false);
        AErrorInFile(path.c_str(), "Failed to save values to file. The file could not be opened for writing.",
                     std::nullopt, false)
            .Report(__FILE__, __LINE__);
        return;
    }
    WriteFile(WholeFile, written.c_str());
    DeleteTempFileVar(std::move(target), true);
}
