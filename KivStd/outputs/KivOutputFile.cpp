/*
 * Turns a set of model values into a table of rows with a header, as separated text or as XML.
 * SetUpColumns reads the model's settings once into plain members, collects the values through
 * CollectColumnCandidates and AddColumnCandidate into constants and columns, and derives the long
 * and short names from them. WriteHeader, WriteRow and WriteFooter then work on those lists, so
 * they show what the last SetUpColumns left. Values are held as pointers, and a row reads their
 * data at the moment it is written. The opening and closing of the file lies in the base class,
 * which calls the three writers with a stream.
 */
#include "KivStd/outputs/KivOutputFile.h"

#include "KivStd/outputs/KivOutputFloat.h"
#include "KivStd/outputs/KivOutputFolder.h"
#include "KivStd/outputs/OutputStudy.h"
#include "KivStd/styles/KivStyleNumeric1.h"
#include "Kivlang/ClassRefXml.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivObjectWalk.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/ObjectMessages.h"
#include "core/Format.h"
#include "core/StringHelpers.h"

#include <ostream>

namespace {

const std::string kSectionLine = std::string(58, '-') + "\n";

KivSwitchVar* MakeSwitch(KivFolder* owner, const char* name, bool on,
                         EvalMoment moment = EvalMoment::DesignVar) {
    // The member is created as optional and gets its default here, so a model that leaves the
    // switch out runs with the value passed as on.
    auto* flag = CreateMember<KivSwitchVar>(owner, name, InitDemand::Optional, moment);
    flag->SetOn(on);
    return flag;
}

KivStringVar* MakeText(KivFolder* owner, const char* name, const char* text) {
    auto* value = KivStringVar::CreateMember(owner, name, InitDemand::Optional, EvalMoment::DesignVar);
    value->SetStringValue(ACollectedStr::Collect(text));
    return value;
}

// The names of the elements of a value with several: the complete name and "[i]" per dimension,
// the last index fastest.
void AppendElementNames(std::vector<std::string>& names, const std::string& completeName, const AData& data) {
    // One object serves the whole loop and is asked for subscripts in ascending element order, the
    // same order in which WriteRow puts out the elements, so names and numbers line up.
    ADataSubscriptText subscripts(data);
    for (int i = 0; i < data.GetCount(); ++i)
        names.push_back(completeName + subscripts.Text(i));
}

// The text as XML element text, escaped once: the markup characters as entities, tab, line
// end and carriage return as references so that readers keep them, and the other control
// characters, which XML 1.0 cannot hold, as the replacement character.
std::string XmlText(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\t':
            escaped += "&#9;";
            break;
        case '\n':
            escaped += "&#10;";
            break;
        case '\r':
            escaped += "&#13;";
            break;
        default:
            // The cast matters where char is signed: the bytes of a UTF-8 sequence such as C3 BC
            // would be negative, compare below 0x20 and be replaced. As unsigned they are 195 and
            // 188 and pass through unchanged.
            if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f')
                escaped += "&#xFFFD;";
            else
                escaped += c;
        }
    }
    return escaped;
}

// The value's text in the XML form: a single text (a string or a file name) as its own
// characters; any other value as the value's text of the text form.
std::string XmlValueText(const AData* data, const ANumberFormat* style) {
    // A value without data gives an empty element; its name still appears in the header.
    if (data == nullptr)
        return {};
    const int type = data->GetElementType();
    // Both tests are needed: an array of one string also has a count of 1 but a rank above 0, and
    // it keeps the array notation of the text form.
    if ((type == ADataString || type == ADataFile) && data->GetRank() == 0 && data->GetCount() == 1) {
        std::string text;
        data->ElementToText(text, 0, style, false);
        return XmlText(text);
    }
    // Escaping comes last, on the finished text, because quotes and other markup characters in
    // that text must be turned into entities as well.
    return XmlText(data->ValueText(style, true));
}

} // namespace

// --- KivOutputFileHeaderFormat -----------------------------------------------------------------------

KivOutputFileHeaderFormat::KivOutputFileHeaderFormat(KivFolder* owner, const ACollectedStr& name,
                                                     MemberSpec spec)
    : KivStyle(owner, name, std::move(spec)), m_title(MakeSwitch(this, "TitleSectionOnOff", true)),
      m_constants(MakeSwitch(this, "ConstSectionOnOff", true)),
      m_constSaveOptions(MakeSwitch(this, "ConstSectionSaveOptionsOnOff", true)),
      m_variables(MakeSwitch(this, "VarSectionOnOff", true)),
      m_columnNames(MakeSwitch(this, "ColumnNamesOnOff", true)),
      m_linePrefix(MakeText(this, "LinePrefix", "")),
      m_shortenNames(MakeSwitch(this, "ShortenNamesOnOff", false)),
      m_columnId(MakeText(this, "ColumnIDString", "col")) {}

// --- KivOutputFile -----------------------------------------------------------------------------------

KivOutputFile::KivOutputFile(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivOutputFileBase(owner, name, std::move(spec), 0),
      m_values(CreateMember<KivObjectPtr>(this, "Values", InitDemand::Optional, EvalMoment::Const)),
      m_search(CreateMember<KivString>(this, "Search", InitDemand::Optional, EvalMoment::Const)),
      m_format(KivIntVar::CreateMember(this, "Format", InitDemand::Optional, EvalMoment::DesignVar)),
      m_separator(MakeText(this, "SepSign", ",")), m_autoSpace(MakeSwitch(this, "SepSpaceAutoOnOff", true)),
      m_lineSeparator(MakeText(this, "LineSepSign", "")),
      m_header(CreateMember<KivOutputFileHeaderFormat>(this, "Header", InitDemand::Optional,
                                                       EvalMoment::DesignVar)),
      m_constSaveOptions(MakeSwitch(this, "ConstSectionSaveOptionsOnOff", true)),
      m_suppressTime(MakeSwitch(this, "SuppressTimeColumnOnOff", false)) {
    // 0 selects the text form; SetUpColumns takes exactly 1 as XML, so another number also gives
    // text.
    m_format->Data()[0] = 0;
    // The old switch stays a member so that models which set it still load; SetUpColumns carries
    // its value over to the header's switch.
    m_constSaveOptions->GetMemberSpec().SetAccess(AccessLevel::Deprecated,
                                                  "The 'ConstSectionSaveOptionsOnOff' switch has been moved "
                                                  "to the 'Header' folder (Kivano, version 6.1).");
    GetExpectedMembers().Expect(KivValue::GetRuntimeClass(), 1, 0, -1);
    // The base constructor has set the same three values; a change of the defaults for this class
    // has to be made here, since this assignment runs later.
    GetNumberFormat().GetDigits().Data()[0] = 15;
    GetNumberFormat().GetWidth().Data()[0] = 23;
    GetNumberFormat().GetStyle().AssignFromText("ScientificNumber", 0, 0);
    // This must stay behind the creation of the members: the set holds what exists below the file
    // at this point, which is how IsOwnMember tells the file's own settings from values a model
    // adds later. A member created after this loop would count as the model's. The file itself is
    // left out.
    for (KivObjectWalk walk(this); !walk.IsDone(); walk.Advance())
        if (walk.Current() != this)
            m_ownMembers.insert(walk.Current());
}

bool KivOutputFile::IsOn(const KivSwitchVar& flag) const {
    return flag.IsOn();
}

// Takes the first element only; a text value without elements reads as an empty text instead of
// being accessed out of range.
std::string KivOutputFile::TextOf(const KivStringVar& text) const {
    return text.GetData()->GetCount() > 0 ? std::string(text.GetStringAt(0).GetView()) : std::string();
}

// The order of the steps counts: the settings are read first because collecting depends on them,
// the lists are emptied before collecting so that a second call does not add to the first, and
// names are built last from the finished lists.
void KivOutputFile::SetUpColumns(OutputStudy* study, KivObject* operation) {
    KivOutputFileBase::SetUpColumns(study, operation);
    m_xml = m_format->Data()[0] == 1;
    // The deprecated switch counts only if the model sets it and leaves the header's switch alone;
    // if both are set, the header's wins. This has to happen before collecting, as
    // AddColumnCandidate reads the header's switch.
    if (!m_header->GetConstSaveOptions().IsDefinedInModel() && m_constSaveOptions->IsDefinedInModel())
        m_header->GetConstSaveOptions().SetOn(m_constSaveOptions->IsOn());
    m_separatorText = TextOf(*m_separator);
    m_lineSeparatorText = TextOf(*m_lineSeparator);
    // Padding is dropped only when the separator is exactly one blank. With the default "," the
    // switch has no effect and numbers keep their leading blanks.
    m_autoSpaceOn = m_separatorText == " " && m_autoSpace->IsOn();

    m_constants.clear();
    m_columns.clear();
    // Subclasses fill the conversions while collecting, so they are cleared before that call and
    // not after it.
    m_conversions.clear();
    CollectColumnCandidates();

    // There is one name per element and not per value: a scalar followed by a value of three
    // elements gives four names, matching the four numbers of a row. A value with no data or no
    // elements adds no name.
    m_columnNames.clear();
    for (const KivValue* column : m_columns) {
        const AData* data = column->GetData();
        const std::string name = GetCompleteName(column);
        if (data != nullptr && data->GetCount() == 1)
            m_columnNames.push_back(name);
        else if (data != nullptr)
            AppendElementNames(m_columnNames, name, *data);
    }
    // Constants get one name each whatever their element count, because WriteHeader uses the same
    // index for m_constants and for the names.
    m_constantNames.clear();
    for (const KivValue* constant : m_constants)
        m_constantNames.push_back(GetCompleteName(constant));

    // Constants and columns are shortened in one call, so that the short forms are worked out over
    // the whole set of names in the header. The result is cut at the number of constants: with 2
    // constants and 3 column names, entries 0 and 1 go to the constants and 2 to 4 to the columns.
    // This relies on one result per name, in the same order.
    std::vector<std::string> all = m_constantNames;
    all.insert(all.end(), m_columnNames.begin(), m_columnNames.end());
    const std::vector<std::string> shortened = ShortenDottedNames(all, '.');
    m_shortConstantNames.assign(shortened.begin(),
                                shortened.begin() + static_cast<std::ptrdiff_t>(m_constantNames.size()));
    m_shortColumnNames.assign(shortened.begin() + static_cast<std::ptrdiff_t>(m_constantNames.size()),
                              shortened.end());
}

// The order of the four sources is the order of the columns in the file, with the abscissa values
// in front.
void KivOutputFile::CollectColumnCandidates() {
    if (GetStudy() != nullptr && !m_suppressTime->IsOn()) {
        // Abscissa values go straight into the columns, without the test in AddColumnCandidate
        // whether the study records them. An abscissa without a variable is passed over.
        const KivAbscissaFolder& abscissa = GetStudy()->GetOutputFolder().GetAbscissaFolder();
        for (int i = 0; i < abscissa.GetAbscissaCount(); ++i)
            if (KivValue* variable = abscissa.GetAbscissaAt(i)->GetVariable())
                m_columns.push_back(variable);
    }
    for (KivObject* object : CollectObjectsOfClass(this, KivValue::GetRuntimeClass()))
        AddColumnCandidate(static_cast<KivValue*>(object));
    // References to objects that are not values are skipped without a message, and so are such
    // objects among the finds of a search pattern below.
    for (int i = 0; i < m_values->GetData()->GetCount(); ++i)
        if (KivValue* value = KivValue::DynamicCast(m_values->GetObjectAt(i)))
            AddColumnCandidate(value);
    for (int i = 0; i < m_search->GetData()->GetCount(); ++i) {
        std::vector<KivObject*> found;
        CollectByPath(found, m_search->GetStringAt(i).GetView());
        for (KivObject* object : found)
            if (KivValue* value = KivValue::DynamicCast(object))
                AddColumnCandidate(value);
    }
}

void KivOutputFile::AddColumnCandidate(KivValue* value) {
    bool column = false;
    // Only floats can become columns of their own here; an integer or text value found by the same
    // search goes on to the constants. Without a study a plain float does so too.
    if (value->IsDerivedFrom(KivFloat::GetRuntimeClass())) {
        if (GetStudy() != nullptr && GetStudy()->WantsOutputFor(value)) {
            m_columns.push_back(value);
            column = true;
        }
        // An output float ends in this branch and never reaches the constants: the variable it
        // records is filed in its place, without asking whether the study records that one.
        if (value->IsDerivedFrom(KivOutputFloat::GetRuntimeClass())) {
            KivValue* variable = static_cast<KivOutputFloat*>(value)->GetVariable();
            const std::string fileName(GetFileName().GetData()->ValueText(nullptr, false));
            KivErrorInObject_IncompleteCodedError(
                this,
                StringPrintf(
                    "Variable '%s' in output file '%s' is an output variable (KivOutputFloat) and cannot be "
                    "filed. The real variable '%s' is filed instead.",
                    GetCompleteName(value).c_str(), fileName.c_str(), GetCompleteName(variable).c_str())
                    .c_str(),
                AUsrIO::ImportantWarning)
                .Report(__FILE__, __LINE__);
            if (variable != nullptr)
                m_columns.push_back(variable);
            return;
        }
    }
    // With the switch off, the file's own settings such as "SepSign" stay out of the header. The
    // test comes after the column part, so it does not hold back a value that is already a column.
    if (!m_header->GetConstSaveOptions().IsOn() && IsOwnMember(value))
        return;
    if (column)
        return;
    m_constants.push_back(value);
}

// In the XML form the title and variable sections put out nothing; only the constants, the table
// start and the column names appear.
void KivOutputFile::WriteHeader(std::ostream& out) {
    const std::string prefix = TextOf(m_header->GetLinePrefix());
    const bool shortNames = m_header->GetShortenNames().IsOn();
    // Notes whether a section was switched on, since the closing dashed line is written only after
    // at least one of them.
    bool anySection = false;
    if (m_xml)
        out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
            << "<KivanoOutput>"
            << "\n";
    if (m_header->GetTitleSection().IsOn()) {
        anySection = true;
        if (!m_xml)
            out << prefix << "---- Kivano Output File ---------------------------------"
                << "\n"
                << prefix << "Study: "
                << GetCompleteName(GetStudy() != nullptr ? GetStudy()->GetStudyFolder() : nullptr) << "\n"
                << prefix << "Operation: " << GetCompleteName(GetOperation()) << "\n";
    }
    if (m_header->GetConstSection().IsOn()) {
        anySection = true;
        if (!m_xml)
            out << prefix << kSectionLine << prefix << "Constants (Name = Value): "
                << "\n";
        for (std::size_t i = 0; i < m_constants.size(); ++i) {
            // Long and short names run parallel to m_constants, so the index is valid in either
            // list.
            const std::string& name = shortNames ? m_shortConstantNames[i] : m_constantNames[i];
            const AData* data = m_constants[i]->GetData();
            if (m_xml)
                out << "<KivValue name=\"" << EscapeXml(name) << "\">"
                    << XmlValueText(data, &GetNumberFormat()) << "</KivValue>"
                    << "\n";
            else
                out << prefix << name << " = "
                    << (data != nullptr ? data->ValueText(&GetNumberFormat(), true) : std::string()) << "\n";
        }
    }
    if (m_header->GetVarSection().IsOn()) {
        anySection = true;
        if (!m_xml) {
            out << prefix << kSectionLine << prefix << "Variables (Column# Name): "
                << "\n";
            const std::string id = TextOf(m_header->GetColumnIDString());
            const std::vector<std::string>& names = shortNames ? m_shortColumnNames : m_columnNames;
            // The number counts elements from 0, not values: with the default "col", a value of
            // three elements and then a scalar give col0 to col2 and col3.
            for (std::size_t i = 0; i < names.size(); ++i)
                out << prefix << id << i << "  " << names[i] << "\n";
        }
    }
    if (!m_xml && anySection)
        out << prefix << kSectionLine;
    if (m_xml)
        out << "<table>"
            << "\n";
    // The row of names is independent of the sections above. In text form it carries no line
    // prefix and uses the same separators as the rows, so that a reader can split it in the same
    // way.
    if (m_header->GetColumnNames().IsOn()) {
        const std::vector<std::string>& names = shortNames ? m_shortColumnNames : m_columnNames;
        if (m_xml) {
            out << "<tr>";
            for (const std::string& name : names)
                out << "<th>" << EscapeXml(name) << "</th>";
            out << "</tr>"
                << "\n";
        } else {
            for (std::size_t i = 0; i < names.size(); ++i)
                out << (i > 0 ? m_separatorText : "") << names[i];
            out << m_lineSeparatorText << "\n";
        }
    }
}

// Overrides what SetUpColumns took from the model, so it must run after those settings are read; a
// call from an override of CollectColumnCandidates comes late enough, an earlier one is
// overwritten.
void KivOutputFile::UsePlainRowForm() {
    m_xml = false;
    // (assign, not = " ": GCC 12 takes the inlined copy of a one-character literal for an overlapping one)
    m_separatorText.assign(1, ' ');
    m_lineSeparatorText.clear();
    m_autoSpaceOn = true;
}

void KivOutputFile::WriteNumber(std::ostream& out, double number, bool first) {
    std::string text = GetNumberFormat().FormatNumber(number);
    if (m_xml) {
        out << "<td>" << text << "</td>";
        return;
    }
    // The formatted number may be padded on the left. With a blank as separator that padding would
    // look like further separators, so it is cut off: "  1.5" becomes "1.5". A text of blanks only
    // becomes empty.
    if (m_autoSpaceOn)
        text.erase(0, text.find_first_not_of(' ') == std::string::npos ? text.size()
                                                                       : text.find_first_not_of(' '));
    out << (first ? "" : m_separatorText) << text;
}

void KivOutputFile::WriteInteger(std::ostream& out, int number, bool first) {
    if (m_xml) {
        out << "<td>" << number << "</td>";
        return;
    }
    // Outside the blank-separated form a non-negative number gets a blank where a negative one has
    // its sign: 5 is written as " 5" and -5 as "-5", so both take the same width.
    out << (first ? "" : m_separatorText) << (!m_autoSpaceOn && number >= 0 ? " " : "") << number;
}

void KivOutputFile::WriteRow(std::ostream& out) {
    if (m_xml)
        out << "<tr>";
    // Stays true until an element has really been written, so a leading column with no elements
    // does not cause a separator at the start of the line.
    bool first = true;
    for (std::size_t k = 0; k < m_columns.size(); ++k) {
        const AData* data = m_columns[k]->GetData();
        const int count = data != nullptr ? data->GetCount() : 0;
        // Conversions apply only if there is one for each element of this column; with a list that
        // is absent or of another length the numbers are written as they are. For a column of 3
        // elements, 3 conversions are used and 2 are ignored. Integer columns are not converted.
        const bool converted =
            k < m_conversions.size() && m_conversions[k].size() == static_cast<std::size_t>(count);
        if (data != nullptr && data->GetElementType() == ADataDouble) {
            for (int j = 0; j < count; ++j) {
                const double element = data->DoubleElements()[j];
                WriteNumber(out, converted ? m_conversions[k][static_cast<std::size_t>(j)](element) : element,
                            first);
                first = false;
            }
        } else if (data != nullptr && data->GetElementType() == ADataInt) {
            for (int j = 0; j < count; ++j) {
                WriteInteger(out, data->IntElements()[j], first);
                first = false;
            }
        } else {
            // A column whose data is null ends up here too, not only one of another element type.
            KivErrorInObject_IncompleteCodedError(
                this,
                "KivOutputFile has attempted to write values of a data type, which "
                "is not supported (Only KivFloat and KivInt are currently supported).",
                AUsrIO::FatalError)
                .Report(__FILE__, __LINE__);
        }
    }
    if (m_xml)
        out << "</tr>"
            << "\n";
    else
        out << m_lineSeparatorText << "\n";
}

// Closes the table and root elements that WriteHeader opened. The text form has no footer text,
// but the flush and the write-back of the file name happen in both forms.
void KivOutputFile::WriteFooter(std::ostream& out) {
    if (m_xml)
        out << "</table>"
            << "\n"
            << "</KivanoOutput>"
            << "\n";
    out.flush();
    GetFileName().WriteBack();
}
