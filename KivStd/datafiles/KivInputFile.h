#pragma once
// KivInputFile: reads a text table of numbers into the model: the first column (the parameter,
// usually time) into the vector "T" and the other columns into the matrix "Data", one matrix row
// per file column. "T0" and "Data0" stand in for missing data; the data are extended to the size
// fixed by the first load (the parameter linearly, the data with their last values); with
// "ReloadOnOff" On the file is read at every evaluation.
//
// The table: numbers separated by blanks, tabs or commas, one line per point; a line whose first
// item is not a number (a header, a comment) is skipped; the first line with numbers fixes how
// many each line holds, longer lines are cut and shorter ones filled with the no-value marker
// (1.7976931348623157e308). Problems are warnings while defaults can stand in, and errors
// otherwise (fatal unless "FileErrorContinueOnOff" is On).

#include "KivStd/datafiles/KivDataFileBase.h"

#include <vector>

class KivMatrix;
class KivSwitchVar;
class KivVector;

class KivInputFile : public KivDataFileBase {
    KIV_RUNTIME_CLASS(KivInputFile)
    KivInputFile(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // Loads the file when "ReloadOnOff" is On or it was never loaded; then counts the load.
    void UpdateData() override;
    // Reads the parameter column into "TFile" when "ReloadOnOff" is On or nothing was loaded yet.
    virtual void UpdateTFile();

    // Reads the file into `values` (the lines one after the other, each brought to the count of
    // the first line with numbers) and `dataCount` (that count less one). `continueOnError` makes
    // problems errors instead of fatal errors; `quiet` reports nothing. False when the file
    // cannot be opened, or when the first line with numbers holds a single number.
    bool ParseDataFile(std::vector<double>& values, int& dataCount, bool continueOnError, bool quiet);
    void LoadData();
    void ReadTFile();

    KivVector& GetT() const { return *m_t; }
    KivMatrix& GetDataMatrix() const { return *m_data; }
    KivVector& GetTFile() const { return *m_tFile; }
    KivSwitchVar& GetTFileIsMonotoneIncreasing() const { return *m_tFileIncreasing; }
    KivIntVar& GetTFileNumRead() const { return *m_tFileNumRead; }
    KivSwitchVar& GetFileErrorContinue() const { return *m_fileErrorContinue; }
    KivSwitchVar& GetTOnOff() const { return *m_tOnOff; }
    KivSwitchVar& GetReload() const { return *m_reload; }
    KivSwitchVar& GetSuppressWarnings() const { return *m_suppressWarnings; }
    KivSwitchVar& GetAlwaysUseData0() const { return *m_alwaysUseData0; }
    KivVector& GetT0() const { return *m_t0; }
    KivMatrix& GetData0() const { return *m_data0; }
    KivIntVar& GetDataCountInFile() const { return *m_dataInFile; }

private:
    int WarningKind() const;
    int ErrorKind() const;
    // An in-file message naming "FileName" (and the line, when given), of the kind given.
    void Report(const char* text, int line, int kind) const;

    KivVector* m_t;
    KivMatrix* m_data;
    KivVector* m_tFile;
    KivSwitchVar* m_tFileIncreasing;
    KivIntVar* m_tFileNumRead;
    KivSwitchVar* m_fileErrorContinue;
    KivSwitchVar* m_tOnOff;
    KivSwitchVar* m_reload;
    KivSwitchVar* m_suppressWarnings;
    KivSwitchVar* m_alwaysUseData0;
    KivVector* m_t0;
    KivMatrix* m_data0;
    KivIntVar* m_dataInFile;
};
