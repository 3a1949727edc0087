/*
 * Writes an output data file either in one go or in phases over a run: create with header, append
 * rows, finish with footer. WriteFile resolves the path and hands the phase to WriteWithHandle or
 * WriteWithStream, depending on the stream kind given at construction; these call the virtual
 * writers of the subclass. Between phases the file stays open in m_handle or m_stream, with
 * m_openPath telling which file that is. For streams, the recorded header length and end allow a
 * changed header to be put in front of rows already written. Failures are reported as messages,
 * while exceptions from a writer are passed on.
 */
#include "KivStd/outputs/KivOutputFileBase.h"

#include "KivStd/styles/KivStyleNumeric1.h"
#include "Kivlang/AClassOperations.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/FileMessages.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivString.h"
#include "core/FileReplacement.h"
#include "core/LogStream.h"
#include "core/ProgramArgOption.h"
#include "core/TextEncoding.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <locale>
#include <sstream>

namespace {

constexpr char kCannotCreate[] = "The output data file does not exist and cannot be created.";
constexpr char kCannotAppend[] =
    "The output data file cannot be opened to append to it; the rest of this run is not written to it.";
constexpr char kWriteFailed[] = "Writing to the output data file failed; the file is incomplete.";
constexpr char kHeaderNotReplaced[] =
    "The header of the output data file could not be brought up to date; the file keeps its old header.";

// These two phases start a file from nothing, so they also begin a new count of problems in
// WriteFile.
bool IsCreatingPhase(int phase) {
    return phase == KivOutputFileBase::WholeFile || phase == KivOutputFileBase::Create;
}

// The stream's number format from the number style: fixed, exponent or general notation by
// "Style", "Digits" above 0 as the precision; the "C" locale's decimal point.
void PrepareNumberFormat(std::ostream& out, KivStyleNumeric1f& style) {
    out.imbue(std::locale::classic());
    // Each case replaces the whole float field, so a stream kept open over several phases takes on
    // a changed style without remains of the earlier one. With style 1 and 15 digits, 1.5 is
    // written as 1.500000000000000e+00.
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
    const int digits = style.GetDigits().Data()[0];
    out.precision(digits > 0 ? digits : 6); // 6: the precision of a new stream
}

} // namespace

Aostream::~Aostream() {
    // Closes whatever handle is still set. Code that closes the file itself, or only lends a
    // handle that must live on, has to set the member to null first, otherwise the file is closed
    // twice.
    if (file != nullptr)
        std::fclose(file);
}

KivOutputFileBase::KivOutputFileBase(KivFolder* owner, const ACollectedStr& name, MemberSpec spec,
                                     int streamKind)
    : KivDataFileBase(owner, name, std::move(spec)), m_streamKind(streamKind),
      m_numberFormat(
          CreateMember<KivStyleNumeric1f>(this, "NumberFormat", InitDemand::Optional, EvalMoment::Const)) {
    m_numberFormat->GetDigits().Data()[0] = 15;
    m_numberFormat->GetWidth().Data()[0] = 23;
    m_numberFormat->GetStyle().AssignFromText("ScientificNumber", 0, 0);
}

void KivOutputFileBase::SetUpColumns(OutputStudy* study, KivObject* operation) {
    m_study = study;
    m_operation = operation;
    // A new set-up counts as a new run, so the next problem is reported again.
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
    // A given name may contain character references and is decoded; if decoding yields no result,
    // the name is used as it stands. Without a given name the file name of the model applies.
    if (fileName != nullptr)
        return DecodeCharRefs(fileName).value_or(fileName);
    return std::string(GetFileName().GetFileName().GetView());
}

void KivOutputFileBase::ReportProblem(const char* given, const std::string& path, const char* text,
                                      bool oncePerRun) {
    // Appending can fail at each step of a run; the flag reduces this to one message until the
    // next set-up or creating phase. Messages reported without oncePerRun neither test nor set the
    // flag.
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
    if (IsCreatingPhase(phase))
        m_problemReported = false;
    // Kind 1 writes through a C file handle, any other kind through a C++ stream; KivOutputFile
    // passes 0.
    if (m_streamKind == 1)
        WriteWithHandle(phase, path, fileName);
    else
        WriteWithStream(phase, path, fileName);
}

KivOutputFileBase::~KivOutputFileBase() {
    // A run that never reached its finishing phase still gets its file closed here.
    CloseRunFile();
}

// Opens the file that the following phases share and closes the previous one first. On failure no
// file is open and m_openPath is empty, so the next phase tries again.
bool KivOutputFileBase::OpenRunFile(const std::string& path, bool creating) {
    CloseRunFile();
    if (m_streamKind == 1) {
        // Mode "a+" puts each write at the end of the file by itself. The stream below has no such
        // mode and starts at the beginning, so its users must seek to the end before they append.
        m_handle = std::fopen(path.c_str(), creating ? "w+" : "a+");
        if (m_handle == nullptr)
            return false;
    } else {
        m_stream = std::make_unique<std::fstream>(
            path, creating ? std::ios::in | std::ios::out | std::ios::trunc | std::ios::binary
                           : std::ios::in | std::ios::out | std::ios::binary);
        // Without trunc, opening for input and output fails if the file does not exist, so a
        // stream never starts a file in an appending phase.
        if (!m_stream->is_open()) {
            m_stream.reset();
            return false;
        }
        PrepareNumberFormat(*m_stream, *m_numberFormat);
    }
    m_openPath = path;
    return true;
}

bool KivOutputFileBase::CloseRunFile() {
    bool good = true;
    if (m_handle != nullptr) {
        // The error state must be read before fclose, after which the handle is no longer valid.
        // The second test keeps an earlier error: the result is good only if both were.
        good = std::ferror(m_handle) == 0;
        good = std::fclose(m_handle) == 0 && good;
        m_handle = nullptr;
    }
    if (m_stream) {
        // Flushing first brings errors of buffered data into the stream's state, and the close can
        // add one of its own, so the state is read twice. With nothing open the function returns
        // true.
        m_stream->flush();
        good = m_stream->good();
        m_stream->close();
        good = good && !m_stream->fail();
        m_stream.reset();
    }
    m_openPath.clear();
    return good;
}

void KivOutputFileBase::WriteWithHandle(int phase, const std::string& path, const char* given) {
    Aostream out;
    out.format = m_numberFormat->GetFormatText();
    // The whole file uses a handle of its own and leaves the run's file and its state alone.
    if (phase == WholeFile) {
        out.file = std::fopen(path.c_str(), "w+");
        if (out.file == nullptr) {
            ReportProblem(given, path, kCannotCreate, false);
            return;
        }
        WriteWholeToFile(out);
        const bool failed = std::ferror(out.file) != 0;
        const bool closeFailed = std::fclose(out.file) != 0;
        // Already closed above; a handle left here would be closed again by the destructor of out.
        out.file = nullptr;
        if (failed || closeFailed)
            ReportProblem(given, path, kWriteFailed, true);
        return;
    }
    const bool creating = phase == Create;
    // A row or footer can also arrive with no file open or for another path, for instance after a
    // failed opening; the file is then opened for appending instead of being emptied.
    if ((creating || m_handle == nullptr || m_openPath != path) && !OpenRunFile(path, creating)) {
        ReportProblem(given, path, creating ? kCannotCreate : kCannotAppend, !creating);
        return;
    }
    out.file = m_handle;
    // The run's handle stays open until the footer, also when a writer throws.
    struct Release {
        Aostream& out;
        // The guard is declared after out and so destroyed before it, which clears the borrowed
        // handle in time for the destructor of out.
        ~Release() { out.file = nullptr; }
    } release{out};
    try {
        switch (phase) {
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
    } catch (...) {
        // What was written before the writer gave up stays in the file.
        if (phase == Finish)
            CloseRunFile();
        else
            std::fflush(m_handle);
        throw;
    }
    // Flushing after each phase puts finished rows into the file during the run and makes a write
    // error show up in the phase that caused it.
    bool failed = std::fflush(m_handle) != 0 || std::ferror(m_handle) != 0;
    // The close stands on the left so that it is carried out even if an error is already known;
    // the other way round, the short-circuit would leave the file open.
    if (phase == Finish)
        failed = !CloseRunFile() || failed;
    if (failed)
        ReportProblem(given, path, kWriteFailed, true);
}

void KivOutputFileBase::WriteWithStream(int phase, const std::string& path, const char* given) {
    if (phase == WholeFile) {
        std::fstream file(path, std::ios::out | std::ios::trunc | std::ios::binary);
        if (!file.is_open()) {
            ReportProblem(given, path, kCannotCreate, false);
            return;
        }
        PrepareNumberFormat(file, *m_numberFormat);
        WriteWholeToStream(file);
        file.flush();
        const bool failed = !file.good();
        file.close();
        if (failed || file.fail())
            ReportProblem(given, path, kWriteFailed, true);
        return;
    }
    const bool creating = phase == Create;
    if ((creating || !m_stream || m_openPath != path) && !OpenRunFile(path, creating)) {
        ReportProblem(given, path, creating ? kCannotCreate : kCannotAppend, !creating);
        return;
    }
    std::fstream& file = *m_stream;
    // The number format follows the number style's members as they are at each phase.
    PrepareNumberFormat(file, *m_numberFormat);
    bool replaceHeader = false;
    std::string newHeader;
    try {
        switch (phase) {
        case Create: {
            // The header is built in memory first, so its length is known, and a writer that
            // throws leaves no half header in the file.
            std::ostringstream header;
            header.imbue(std::locale::classic());
            WriteHeader(header);
            const std::string text = header.str();
            file.write(text.data(), static_cast<std::streamsize>(text.size()));
            m_headerLength = text.size();
            // The file is open in binary mode, where line ends are not translated, so the number
            // of characters is also the offset of the first row.
            m_headerEnd = static_cast<std::int64_t>(text.size());
            break;
        }
        case AppendRow: {
            // After a reopening the position is at the start of the file, and writing there would
            // overwrite the header.
            file.seekp(0, std::ios::end);
            WriteRow(file);
            if (HeaderNeedsRewrite()) {
                std::ostringstream header;
                header.imbue(std::locale::classic());
                WriteHeader(header);
                newHeader = header.str();
                // A header of the same length can be overwritten in place. With any other length
                // this would damage the file: 210 bytes over a header of 200 would destroy the
                // first 10 bytes of the rows, so the file is rewritten below.
                if (newHeader.size() == m_headerLength) {
                    file.seekp(0, std::ios::beg);
                    file.write(newHeader.data(), static_cast<std::streamsize>(newHeader.size()));
                    file.seekp(0, std::ios::end);
                } else {
                    // Put off until the new row is flushed and checked, because the replacement
                    // copies the rows from the file and must include this one.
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
    } catch (...) {
        // What was written before the writer gave up stays in the file.
        if (phase == Finish)
            CloseRunFile();
        else
            file.flush();
        throw;
    }
    file.flush();
    bool failed = !file.good();
    // As with the handle, the close comes first in the expression so that an earlier failure
    // cannot skip it.
    if (phase == Finish)
        failed = !CloseRunFile() || failed;
    if (failed) {
        ReportProblem(given, path, kWriteFailed, true);
        return;
    }
    if (replaceHeader) {
        if (!ReplaceHeader(path, newHeader)) {
            ReportProblem(given, path, kHeaderNotReplaced, true);
            return;
        }
        // Changed only after success: while the old header is in place, these must describe the
        // old one, or the next copy would start at the wrong offset.
        m_headerLength = newHeader.size();
        m_headerEnd = static_cast<std::int64_t>(newHeader.size());
    }
}

// Builds a second file from the new header and the existing rows and lets it take the place of the
// old one, so the old file is not altered while the copy is being made.
bool KivOutputFileBase::ReplaceHeader(const std::string& path, const std::string& header) {
    FileReplacement replacement(path);
    if (!replacement.IsOpen() || !m_stream)
        return false;
    {
        std::ofstream out(replacement.GetTemporaryPath(), std::ios::binary | std::ios::trunc);
        out.write(header.data(), static_cast<std::streamsize>(header.size()));
        // The rows behind the old header, copied from the open file in pieces.
        std::fstream& in = *m_stream;
        in.seekg(m_headerEnd, std::ios::beg);
        char buffer[65536];
        while (in && out) {
            // The last read is usually short and sets the end and fail states, yet gcount still
            // tells what arrived. With 100000 bytes of rows the first pass copies 65536, the
            // second 34464, and then the loop ends.
            in.read(buffer, sizeof buffer);
            out.write(buffer, in.gcount());
        }
        // Only the bad state means a real read error here, since reaching the end is expected. The
        // states are then cleared because the same stream goes on being used if the replacement
        // fails.
        const bool readFailed = in.bad();
        in.clear();
        // Closed before the test so that errors of the last buffered bytes are seen; a temporary
        // file that could not be opened also shows as a failure here.
        out.close();
        if (readFailed || out.fail())
            return false;
    }
    if (!replacement.Commit())
        return false;
    // The rest of the run goes into the file that took the old one's place.
    if (!OpenRunFile(path, false))
        return false;
    m_stream->seekp(0, std::ios::end);
    return true;
}

AClassOperations* KivOutputFileBase::GetClassOperations() {
    static const CDoClassOperationFunction<KivOutputFileBase> save(&KivOutputFileBase::SaveOutputOperation);
    // The table is static and shared by the instances, so it holds nothing that depends on one
    // object. The empty last entry marks its end.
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
    // The path comes from the operation's argument if there is one; otherwise the application, if
    // present, asks the user. A path that is still empty counts as canceled and nothing is
    // written.
    GetOperationFilePath(path, arguments, 0, context);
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
        // Tries the target before any writing, so that a path that cannot be opened is reported
        // once and in the words of this operation. The inner block closes the test stream before
        // WriteFile opens the same file.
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
    // Writes header, one row of the current values and footer in one go, without touching a file
    // that a run has open.
    WriteFile(WholeFile, written.c_str());
    DeleteTempFileVar(std::move(target), true);
}
