#pragma once
// KivOutputFileBase: the base of the output files of a study. A study drives its files through
// one routine, WriteFile, in phases: 0 at the start of a run creates the file and writes its
// header, 1 after each written step appends a row, 2 at the end writes the footer; -1 writes the
// whole file at once (the class operation "Save output"). The file of a run stays open from its
// header to its footer and is flushed after every row, so that what a run wrote is on the disk
// even when it stops half-way; the whole file of phase -1 is opened and closed in the call.
// Derived writers supply header, rows and footer; the routine prepares the number format from
// "NumberFormat" (by default numbers are written in 23 characters, in exponent form with 15
// digits after the point).
//
// A writer that wants the header at the start of the file brought up to date after a row asks
// for it (HeaderNeedsRewrite): a header of the same length is written over the old one, any other
// is written with the rows into a new file that then replaces the file (FileReplacement: a
// symbolic link stays a link, the file keeps its mode).
//
// Problems are reported, never dropped: a file that cannot be created, and, once per run, a file
// that cannot be opened to append to or a write that fails. They are errors: the run goes on.

#include "KivStd/datafiles/KivDataFileBase.h"

#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <memory>
#include <string>

class KivObject;
class OutputStudy;
class KivStyleNumeric1f;

// The plain file handle of a writer that prints with formatted-print calls, and the printf format
// of its numbers (the text of "NumberFormat.FormatStr").
class Aostream {
public:
    Aostream() = default;
    ~Aostream();
    Aostream(const Aostream&) = delete;
    Aostream& operator=(const Aostream&) = delete;

    std::FILE* file = nullptr;
    std::string format;
};

class KivOutputFileBase : public KivDataFileBase {
    KIV_RUNTIME_CLASS(KivOutputFileBase)
    // Stream kind 0: a formatted file stream; 1: a plain file handle (Aostream).
    KivOutputFileBase(KivFolder* owner, const ACollectedStr& name, MemberSpec spec, int streamKind = 0);
    ~KivOutputFileBase() override;

    enum Phase { WholeFile = -1, Create = 0, AppendRow = 1, Finish = 2 };

    // The file routine for one phase. Without a name the file is "FileName"'s path; a given name
    // may hold numeric character references.
    void WriteFile(int phase, const char* fileName = nullptr);

    KivStyleNumeric1f& GetNumberFormat() const { return *m_numberFormat; }
    OutputStudy* GetStudy() const { return m_study; }
    KivObject* GetOperation() const { return m_operation; }
    int GetStreamKind() const { return m_streamKind; }

    // Prepares the file for a run of the study by the operation.
    virtual void SetUpColumns(OutputStudy* study, KivObject* operation);
    // Whether the header must be written again after a row was appended: no here.
    virtual bool HeaderNeedsRewrite() { return false; }
    virtual void WriteHeader(std::ostream& out) {}
    virtual void WriteHeaderToFile(Aostream& out) {}
    virtual void WriteRow(std::ostream& out) {}
    virtual void WriteRowToFile(Aostream& out) {}
    virtual void WriteFooter(std::ostream& out) {}
    virtual void WriteFooterToFile(Aostream& out) {}
    // Header, row and footer, in this order.
    virtual void WriteWholeToStream(std::ostream& out);
    virtual void WriteWholeToFile(Aostream& out);

    // The folder's operations and "Save output" (argument -f, the output file).
    AClassOperations* GetClassOperations() override;
    // "Save output": writes the whole file to the path given or asked for.
    void SaveOutputOperation(const ACollectedStr& name, const IADataList* arguments, void* context);

private:
    std::string ResolvePath(const char* fileName);
    void WriteWithHandle(int phase, const std::string& path, const char* given);
    void WriteWithStream(int phase, const std::string& path, const char* given);
    // Opens the file of the run: created anew (emptied) or, for a later phase that finds no open
    // file of that path, opened to append to. False when it does not open.
    bool OpenRunFile(const std::string& path, bool creating);
    // Closes the file of the run; false when what was written before could not be flushed.
    bool CloseRunFile();
    // Writes the new header and the rows behind the old one into a new file that then replaces
    // the file, and opens that for the rest of the run; false (the file unchanged) when that fails.
    bool ReplaceHeader(const std::string& path, const std::string& header);
    // Reports a problem of the file (kind Error): the open failure of a creating phase always,
    // other problems once per run.
    void ReportProblem(const char* given, const std::string& path, const char* text, bool oncePerRun);

    int m_streamKind;
    // The open file of the run (a stream for stream kind 0, a handle for 1) and its path.
    std::unique_ptr<std::fstream> m_stream;
    std::FILE* m_handle = nullptr;
    std::string m_openPath;
    KivStyleNumeric1f* m_numberFormat;
    OutputStudy* m_study = nullptr;
    KivObject* m_operation = nullptr;
    std::uint64_t m_headerLength = 0;
    std::int64_t m_headerEnd = 0;
    bool m_problemReported = false;
};
