#pragma once
// KivOutputFile: the output file a model declares to get a study's results as a table: one column
// per element of each value that varies with the study, one row per written step, and a header
// that names the study, the operation, the constant values and the columns. It writes plain text
// with the separators the model chooses ("SepSign" between values, "LineSepSign" at the end of a
// row), or, with "Format" 1, an XML form with the same content (texts escaped, UTF-8).
//
// The values to file are the abscissa values of the study (the time of a time study; left out
// with "SuppressTimeColumnOnOff"), the values declared or referenced inside the file, those listed
// in "Values" and those found by the name patterns of "Search". A value the study records becomes
// a column; any other becomes a constant of the header.
//
// KivOutputFileHeaderFormat: the folder "Header" of an output file, with the switches of the
// header's sections, the prefix of its lines, the short form of names and the text that names a
// column.

#include "KivStd/outputs/KivOutputFileBase.h"
#include "Kivlang/KivStyle.h"

#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

class KivObjectPtr;
class KivString;
class KivStringVar;
class KivSwitchVar;
class KivValue;

class KivOutputFileHeaderFormat : public KivStyle {
    KIV_RUNTIME_CLASS(KivOutputFileHeaderFormat)
    KivOutputFileHeaderFormat(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivSwitchVar& GetTitleSection() const { return *m_title; }
    KivSwitchVar& GetConstSection() const { return *m_constants; }
    KivSwitchVar& GetConstSaveOptions() const { return *m_constSaveOptions; }
    KivSwitchVar& GetVarSection() const { return *m_variables; }
    KivSwitchVar& GetColumnNames() const { return *m_columnNames; }
    KivStringVar& GetLinePrefix() const { return *m_linePrefix; }
    KivSwitchVar& GetShortenNames() const { return *m_shortenNames; }
    KivStringVar& GetColumnIDString() const { return *m_columnId; }

private:
    KivSwitchVar* m_title;
    KivSwitchVar* m_constants;
    KivSwitchVar* m_constSaveOptions;
    KivSwitchVar* m_variables;
    KivSwitchVar* m_columnNames;
    KivStringVar* m_linePrefix;
    KivSwitchVar* m_shortenNames;
    KivStringVar* m_columnId;
};

class KivOutputFile : public KivOutputFileBase {
    KIV_RUNTIME_CLASS(KivOutputFile)
    KivOutputFile(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // A conversion applied to one element of a column value before it is written.
    using ElementConversion = std::function<double(double)>;

    // Sorts the values to file into constants and columns and names them (see the class comment).
    void SetUpColumns(OutputStudy* study, KivObject* operation) override;
    void WriteHeader(std::ostream& out) override;
    // One row of the current values of the columns. A column value that is neither a float nor an
    // integer value ends the write with a fatal error.
    void WriteRow(std::ostream& out) override;
    void WriteFooter(std::ostream& out) override;
    // Collects the candidates (abscissa values, values inside the file, "Values", "Search") and
    // files each with AddColumnCandidate.
    virtual void CollectColumnCandidates();
    // Files one value as a column (a float the study records; for a recorded output, the value it
    // records, with a warning) or as a constant.
    void AddColumnCandidate(KivValue* value);

    const std::vector<KivValue*>& GetColumns() const { return m_columns; }
    const std::vector<KivValue*>& GetConstants() const { return m_constants; }
    const std::vector<std::string>& GetColumnNames() const { return m_columnNames; }
    const std::vector<std::string>& GetShortColumnNames() const { return m_shortColumnNames; }
    const std::vector<std::string>& GetConstantNames() const { return m_constantNames; }
    const std::vector<std::string>& GetShortConstantNames() const { return m_shortConstantNames; }
    bool IsXmlForm() const { return m_xml; }
    KivOutputFileHeaderFormat& GetHeader() const { return *m_header; }
    KivObjectPtr& GetValues() const { return *m_values; }
    KivString& GetSearch() const { return *m_search; }

protected:
    // Per column value, one conversion per element (or none); subclasses fill it in
    // CollectColumnCandidates.
    std::vector<std::vector<ElementConversion>>& GetElementConversions() { return m_conversions; }
    // The column values; subclasses that collect their own columns fill it in
    // CollectColumnCandidates.
    std::vector<KivValue*>& GetColumnList() { return m_columns; }
    // Rows as plain text whatever the model set: values separated by one blank, without leading
    // blanks, no line separator text.
    void UsePlainRowForm();
    // A member of the file itself (not declared by the model).
    bool IsOwnMember(const KivObject* object) const { return m_ownMembers.contains(object); }

private:
    bool IsOn(const KivSwitchVar& flag) const;
    std::string TextOf(const KivStringVar& text) const;
    void WriteNumber(std::ostream& out, double number, bool first);
    void WriteInteger(std::ostream& out, int number, bool first);

    std::vector<KivValue*> m_constants;
    std::vector<KivValue*> m_columns;
    std::vector<std::vector<ElementConversion>> m_conversions;
    std::vector<std::string> m_columnNames;
    std::vector<std::string> m_shortColumnNames;
    std::vector<std::string> m_constantNames;
    std::vector<std::string> m_shortConstantNames;
    std::unordered_set<const KivObject*> m_ownMembers;

    KivObjectPtr* m_values;
    KivString* m_search;
    KivIntVar* m_format;
    KivStringVar* m_separator;
    KivSwitchVar* m_autoSpace;
    KivStringVar* m_lineSeparator;
    KivOutputFileHeaderFormat* m_header;
    KivSwitchVar* m_constSaveOptions;
    KivSwitchVar* m_suppressTime;

    bool m_xml = false;
    bool m_autoSpaceOn = false;
    std::string m_separatorText;
    std::string m_lineSeparatorText;
};
