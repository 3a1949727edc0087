#pragma once
// KivOutputFileBase: the base of the output files of a study. A study drives its files through
// one routine, WriteFile, in phases: 0 at the start of a run creates the file and writes its
// header, 1 after each written step appends a row, 2 at the end writes the footer; -1 writes the
// whole file at once (the class operation "Save output"). Each call opens and closes the file.
// Derived writers supply header, rows and footer; the routine prepares the number format from
// "NumberFormat" (by default numbers are written in 23 characters, in exponent form with 15
// digits after the point).
//
// A writer that wants the header at the start of the file brought up to date after a row asks
// for it (HeaderNeedsRewrite): a header of the same length is written over the old one, any other
// is written with the rows into a temporary file beside the file, which then replaces it.
//
// Problems are reported, never dropped: a file that cannot be created, and, once per run, a file
// that cannot be opened to append to or a write that fails. They are errors: the run goes on.

#include "KivStd/KivDataFileBase.h"

#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <string>

class KivObject;
class KivStudy;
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

    enum Phase { WholeFile = -1, Create = 0, AppendRow = 1, Finish = 2 };

    // The file routine for one phase. Without a name the file is "FileName"'s path; a given name
    // may hold numeric character references.
    void WriteFile(int phase, const char* fileName = nullptr);

    KivStyleNumeric1f& GetNumberFormat() const { return *m_numberFormat; }
    KivStudy* GetStudy() const { return m_study; }
    KivObject* GetOperation() const { return m_operation; }
    int GetStreamKind() const { return m_streamKind; }

    // Prepares the file for a run of the study by the operation.
    virtual void SetUpColumns(KivStudy* study, KivObject* operation);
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
    // Writes the new header and the rows behind the old one into a temporary file that then
    // replaces the file; false (the file unchanged) when that fails.
    bool ReplaceHeader(const std::string& path, const std::string& header);
    // Reports a problem of the file (kind Error): the open failure of a creating phase always,
    // other problems once per run.
    void ReportProblem(const char* given, const std::string& path, const char* text, bool oncePerRun);

    int m_streamKind;
    KivStyleNumeric1f* m_numberFormat;
    KivStudy* m_study = nullptr;
    KivObject* m_operation = nullptr;
    std::uint64_t m_headerLength = 0;
    std::int64_t m_headerEnd = 0;
    bool m_problemReported = false;
};
