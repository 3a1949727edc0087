/*
 * Loads an XML file with libxml2, mirrors its tree as folders and values, and offers operations
 * that refresh or export them. Load parses the file and BuildFolders walks the nodes, while
 * CreateValue decides from a text whether it becomes integers, reals or a string. The values are
 * registered under XPaths, in one registry for attributes and one for contents. Rereading looks
 * these paths up in a freshly parsed document; XML export writes the values through them into the
 * document kept from the load. Paths, registries and kept document therefore have to stay in step.
 */
#include "KivModelLib/input/KivInputXML.h"

#include "Kivlang/AClassOperations.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/FatalObjectError.h"
#include "Kivlang/FileMessages.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivTreeRoots.h"
#include "Kivlang/ModelTextOptions.h"
#include "core/LogStream.h"
#include "core/LogTarget.h"
#include "core/ProgramArgOption.h"
#include "core/TextEncoding.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <system_error>
#include <unordered_map>

namespace {

constexpr const char* kIndexingPatternText =
    "Indexing pattern needs to contain an integer format specifier, i.e. %3d!";
// An index suffix is formatted into a buffer of this size.
constexpr std::size_t kSuffixBufferSize = 512;

// libxml2 gives text nodes the name "text" and CDATA sections none, so in counts by name they
// appear under "text" and the empty string.
std::string NodeName(const xmlNode* node) {
    return node->name != nullptr ? reinterpret_cast<const char*>(node->name) : std::string();
}

bool IsBlankChar(char c) {
    return c == '\n' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == ' ';
}

// A node without content, or whose content is nothing but white space.
bool IsBlank(const xmlNode* node) {
    if (node == nullptr || node->content == nullptr)
        return true;
    for (const xmlChar* c = node->content; *c != 0; ++c)
        if (!IsBlankChar(static_cast<char>(*c)))
            return false;
    return true;
}

// Every occurrence of `separator` replaced by one blank; an empty separator replaces nothing.
std::string SeparatedByBlanks(std::string text, const std::string& separator) {
    // find() with an empty pattern matches at each position, so the loop below would insert blanks
    // without end.
    if (separator.empty())
        return text;
    // The search goes on behind the inserted blank, so a separator of " " comes to an end as well.
    // With ";" the text "1;;2" gets two blanks between its digits, which the tokenizer reads as
    // two numbers, not three.
    for (std::size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, at + 1))
        text.replace(at, separator.size(), " ");
    return text;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The kind of a number token: 1 for an integer ("-12", "007"), 2 for a real ("1.5", ".5", "1e5",
// "-2.5E-3"; not "5."), 0 for anything else.
int NumberTokenKind(std::string_view token) {
    // One index moves over sign, whole digits, fraction and exponent. For "-2.5E-3" it passes
    // "-2", ".5" and "E-3" and ends at the token's size, giving 2. Characters left over, as in
    // "1.5m", give 0.
    std::size_t i = 0;
    const std::size_t n = token.size();
    if (i < n && (token[i] == '+' || token[i] == '-'))
        ++i;
    const std::size_t whole = i;
    while (i < n && IsDigit(token[i]))
        ++i;
    const bool wholeDigits = i > whole;
    if (i == n)
        return wholeDigits ? 1 : 0;
    if (token[i] == '.') {
        const std::size_t fraction = ++i;
        while (i < n && IsDigit(token[i]))
            ++i;
        if (i == fraction)
            return 0;
    } else if (!wholeDigits) {
        // Without a point there must be whole digits: "1e5" goes on to the exponent, "e5" stops
        // here.
        return 0;
    }
    if (i < n && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        if (i < n && (token[i] == '+' || token[i] == '-'))
            ++i;
        const std::size_t exponent = i;
        while (i < n && IsDigit(token[i]))
            ++i;
        if (i == exponent)
            return 0;
    }
    return i == n ? 2 : 0;
}

// The white-space separated tokens of a text, one after another, and their numbers.
class NumberTokens {
public:
    // The tokens are views into this copy of the text, so they are valid only as long as the
    // object lives.
    explicit NumberTokens(std::string text) : m_text(std::move(text)) {}
    // The next token; empty at the end.
    std::string_view Next() {
        while (m_at < m_text.size() && IsBlankChar(m_text[m_at]))
            ++m_at;
        const std::size_t first = m_at;
        while (m_at < m_text.size() && !IsBlankChar(m_text[m_at]))
            ++m_at;
        return std::string_view(m_text).substr(first, m_at - first);
    }
    // The next token's integer (0 when it is none).
    std::int32_t NextInteger() {
        // std::from_chars accepts a minus sign but no plus sign, so a plus is cut off first.
        const std::string_view token = WithoutPlus(Next());
        std::int32_t number = 0;
        std::from_chars(token.data(), token.data() + token.size(), number);
        return number;
    }
    // The next token's real, correctly rounded; beyond the range of doubles an infinity or 0.
    double NextReal() {
        const std::string_view token = WithoutPlus(Next());
        double number = 0.0;
        // For a value out of range from_chars stores nothing; strtod then tells the two cases
        // apart: "1e400" gives infinity, "1e-400" gives 0.
        if (std::from_chars(token.data(), token.data() + token.size(), number).ec != std::errc())
            number = std::strtod(std::string(token).c_str(), nullptr);
        return number;
    }

private:
    static std::string_view WithoutPlus(std::string_view token) {
        return !token.empty() && token[0] == '+' ? token.substr(1) : token;
    }
    std::string m_text;
    std::size_t m_at = 0;
};

bool SameName(const xmlNode* a, const xmlNode* b) {
    return xmlStrEqual(a->name, b->name) != 0;
}

bool IsText(const xmlNode* node) {
    return node != nullptr && node->type == XML_TEXT_NODE;
}

bool HasAttributes(const xmlNode* node) {
    // The type is tested first: the libxml2 structures of some other kinds, such as a DTD, share
    // just their leading fields with xmlNode, and properties is not among them.
    return node->type == XML_ELEMENT_NODE && node->properties != nullptr;
}

// The text of an attribute's value nodes, with the character references and predefined entities
// the parser resolved. Other entity references stay as written: nothing is expanded.
std::string AttributeText(const xmlNode* firstValueNode) {
    std::string text;
    for (const xmlNode* node = firstValueNode; node != nullptr; node = node->next) {
        if (node->type == XML_TEXT_NODE && node->content != nullptr)
            text += reinterpret_cast<const char*>(node->content);
        else if (node->type == XML_ENTITY_REF_NODE)
            text += "&" + NodeName(node) + ";";
    }
    return text;
}

} // namespace

KivInputXML::KivInputXML(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivDataFileBase(owner, name, std::move(spec)),
      m_transformXSL(
          CreateMember<KivFileVar>(this, "FileNameTransformXSL", InitDemand::Optional, EvalMoment::Const)),
      m_temporaryFile(
          CreateMember<KivFileVar>(this, "FileNameTemporary", InitDemand::Optional, EvalMoment::Const)),
      m_validationXSL(
          CreateMember<KivFileVar>(this, "FileNameValidationXSL", InitDemand::Optional, EvalMoment::Const)),
      m_attributeFolderName(
          CreateMember<KivStringVar>(this, "AttributeFolderName", InitDemand::Optional, EvalMoment::Const)),
      m_contentVariableName(
          CreateMember<KivStringVar>(this, "ContentVariableName", InitDemand::Optional, EvalMoment::Const)),
      m_numberSeparation(CreateMember<KivStringVar>(this, "NumberSeparationPattern", InitDemand::Optional,
                                                    EvalMoment::Const)),
      m_indexingPattern(
          CreateMember<KivStringVar>(this, "IndexingPattern", InitDemand::Optional, EvalMoment::Const)) {
    // Defaults for an input that sets none of these. With "_%02d" the index 3 gives "_03". The
    // pattern's default has to pass CheckIndexingPattern, which refuses an empty one.
    m_contentVariableName->SetStringAt(ACollectedStr::Collect("_Data"), 0);
    m_numberSeparation->SetStringAt(ACollectedStr::Collect(" "), 0);
    m_indexingPattern->SetStringAt(ACollectedStr::Collect("_%02d"), 0);
}

KivInputXML::~KivInputXML() {
    ReleaseDocument();
    m_contentRegistry.clear();
    m_attributeRegistry.clear();
}

void KivInputXML::ReleaseDocument() {
    if (m_document != nullptr)
        xmlFreeDoc(m_document);
    // The null pointer makes repeated calls harmless and is what UpdateDocument tests for.
    m_document = nullptr;
}

void KivInputXML::AfterDeclaredCreation() {
    KivDataFileBase::AfterDeclaredCreation();
    // BuildFolders and CreateValue give this moment to the members they create, so it is set
    // before Load.
    m_loadMoment = EvalMoment::DesignVar;
    for (KivValue* setting : std::initializer_list<KivValue*>{
             &GetFileName(), m_transformXSL, m_validationXSL, m_temporaryFile, m_attributeFolderName,
             m_contentVariableName, m_numberSeparation, m_indexingPattern})
        setting->EvaluateAsPreprocessorVariable();
    Load();
}

// Checks the pattern again at this moment, because IndexSuffix hands it to snprintf as the format.
// The base class's result is dropped and the answer is false.
bool KivInputXML::MomentHook(EvalMoment moment) {
    KivDataFileBase::MomentHook(moment);
    CheckIndexingPattern();
    return false;
}

std::uint32_t KivInputXML::EvaluateMembersAtMoment(EvalMoment moment) {
    const std::uint32_t answer = KivDataFileBase::EvaluateMembersAtMoment(moment);
    CheckIndexingPattern();
    return answer;
}

std::string KivInputXML::Setting(const KivStringVar* value) const {
    return std::string(value->GetStringAt(0).GetView());
}

// Accepts exactly one "%d" with up to three digits before the "d". In "_%02d" the digits "02" lead
// to the "d" and the count is 1. Forms such as "%-3d", "%s" or "%ld" are refused, because
// IndexSuffix passes a single int to snprintf; "%%" stands for a plain percent sign and is
// skipped.
bool KivInputXML::IsValidIndexingPattern(const std::string& pattern) {
    int conversions = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%')
            continue;
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9')
            ++j;
        // A width beyond the suffix buffer could never be formatted.
        if (j - (i + 1) > 3 || j >= pattern.size() || pattern[j] != 'd')
            return false;
        // At most three digits are left here, so atoi cannot overflow: 511 passes, 512 does not.
        if (j > i + 1 &&
            std::atoi(pattern.substr(i + 1, j - i - 1).c_str()) >= static_cast<int>(kSuffixBufferSize))
            return false;
        ++conversions;
        i = j;
    }
    // Without a conversion all namesakes would get the same suffix; a second one would read an
    // argument that is not passed.
    return conversions == 1;
}

void KivInputXML::CheckIndexingPattern() {
    if (!IsValidIndexingPattern(Setting(m_indexingPattern)))
        FatalObjectError(m_indexingPattern, kIndexingPatternText);
}

std::string KivInputXML::IndexSuffix(int index) const {
    char buffer[kSuffixBufferSize];
    // The pattern has been checked to hold one integer conversion and nothing else to format.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int length = std::snprintf(buffer, sizeof buffer, Setting(m_indexingPattern).c_str(), index);
#pragma GCC diagnostic pop
    // A valid width can still be too much together with other characters: "_%511d" needs 512
    // characters plus the terminator, one more than fits.
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof buffer)
        FatalObjectError(m_indexingPattern, kIndexingPatternText);
    return buffer;
}

void KivInputXML::Load() {
    CheckIndexingPattern();
    const std::string fileName = DecodeCharRefsToString(GetFileName().GetFileName().GetView());
    std::error_code error;
    // The error_code overload returns false for a path that cannot be examined instead of
    // throwing.
    if (fileName.empty() || !std::filesystem::is_regular_file(fileName, error))
        FatalObjectError(&GetFileName(), "File could not be found! Please check the path!");
    // The registries describe the old document, so they are emptied together with it before
    // another one is read.
    ReleaseDocument();
    m_contentRegistry.clear();
    m_attributeRegistry.clear();
    // No network access, no external DTD, and entity references are kept as they are.
    m_document = xmlReadFile(fileName.c_str(), nullptr, XML_PARSE_NONET);
    if (m_document == nullptr)
        FatalObjectError(&GetFileName(),
                         "The document could not be parsed sucessfully! Please provide a valid XML file!");
    m_contents = CreateMember<KivFolder>(this, "Contents", InitDemand::Denied, EvalMoment::DesignVar);
    xmlNode* root = xmlDocGetRootElement(m_document);
    if (root == nullptr) {
        ReleaseDocument();
        FatalObjectError(&GetFileName(), "Could not get the root element of the XML tree!");
    }
    // No parent path is passed, so BuildFolders works out the starting path itself; for the
    // document, the parent of the root, it is empty.
    BuildFolders(root, m_contents, 0);
}

// Enforces the rules for flattening, which applies when ContentVariableName is empty: a leaf's
// text then becomes a value named after the element, with no folder to hold anything else. So the
// text must be the sole child, not blank, and the element without attributes. White space between
// child elements is text too, so an indented parent ends in the "multiple children" error.
void KivInputXML::CheckContentNode(const _xmlNode* node) {
    if (!Setting(m_contentVariableName).empty())
        return;
    const xmlNode* first = node->children;
    if (node->type == XML_TEXT_NODE)
        FatalObjectError(&GetFileName(),
                         "ContentVariableName should not be empty to create a content member!");
    // In libxml2 the children of an entity reference lead to the entity's declaration, not to
    // content, so they are not examined.
    if (node->type == XML_ENTITY_REF_NODE || !IsText(first))
        return;
    if (first->next != nullptr)
        FatalObjectError(&GetFileName(), "Flattening is not possible due to multiple children!");
    if (HasAttributes(node))
        FatalObjectError(&GetFileName(), "Flattening is not possible because leaf nodes contain attributes!");
    if (IsBlank(first))
        FatalObjectError(&GetFileName(),
                         "Flattening is not possible because of the empty leaf node content!");
}

// Makes two passes over a sibling list: the first counts namesakes and text runs, the second
// creates members and registers paths, calling itself for child nodes. The counts must be complete
// before the second pass, because the first of several namesakes already gets a suffix. A path is
// computed just for the outermost list; deeper calls receive theirs.
void KivInputXML::BuildFolders(_xmlNode* first, KivFolder* target, int depth, const std::string* parentPath) {
    const std::string ownPath =
        parentPath != nullptr || first == nullptr ? std::string() : NodeXPath(first->parent);
    const std::string& listPath = parentPath != nullptr ? *parentPath : ownPath;
    // The namesakes of each node among its siblings, counted in one pass: all nodes by name, and
    // element nodes by name for the XPath positions.
    std::unordered_map<std::string, int> totals;
    std::unordered_map<std::string, int> elementTotals;
    // The counts start at the list's beginning, which lies before `first` for the root element.
    xmlNode* start = first != nullptr && first->parent != nullptr ? first->parent->children : first;
    int textRuns = 0;
    bool hasElements = false;
    for (const xmlNode* node = start; node != nullptr; node = node->next) {
        // Folder names are counted over all node kinds, so an element called "text" shares its
        // count with the text nodes beside it. elementTotals counts elements alone, as the XPath
        // positions do.
        ++totals[NodeName(node)];
        if (node->type == XML_ELEMENT_NODE) {
            ++elementTotals[NodeName(node)];
            hasElements = true;
        }
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE)
            ++textRuns;
    }
    // Text beside elements or other text is addressed run by run (XPath counts text and CDATA
    // nodes alike), so that a reread or a save touches its own run and never the elements.
    const bool textByRun = hasElements || textRuns > 1;
    int textRunsSeen = 0;
    std::unordered_map<std::string, int> seen;
    std::unordered_map<std::string, int> seenSinceDtd;
    std::unordered_map<std::string, int> elementsSeen;
    const std::string contentName = Setting(m_contentVariableName);
    const std::string attributeFolderName = Setting(m_attributeFolderName);
    bool reached = false;
    for (xmlNode* node = start; node != nullptr; node = node->next) {
        const std::string name = NodeName(node);
        // The number among the earlier namesakes back to a DTD, or among all when it has later
        // ones only; none without namesakes.
        int earlier = seenSinceDtd[name];
        if (node->type == XML_DTD_NODE)
            seenSinceDtd.clear();
        else
            ++seenSinceDtd[name];
        const bool later = ++seen[name] < totals[name];
        std::string elementPath;
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE)
            ++textRunsSeen;
        if (node->type == XML_ELEMENT_NODE) {
            const int position = ++elementsSeen[name];
            // local-name() finds elements in namespaces without any prefix being registered. XPath
            // positions start at 1 and folder suffixes at 0, so of two elements "item" the folder
            // "item_01" belongs to the one at "[2]".
            elementPath = listPath + "/*[local-name()='" + name + "']";
            if (elementTotals[name] > 1)
                elementPath += "[" + std::to_string(position) + "]";
        }
        // Nodes in front of first, such as a comment ahead of the root element, take part in the
        // counts but get no member. CDATA sections are likewise just counted, which keeps the
        // text() positions right.
        reached = reached || node == first;
        if (!reached || node->type == XML_CDATA_SECTION_NODE)
            continue;
        std::string folderName = name;
        // A node without namesakes keeps its plain name. Three siblings called "item" get the
        // indexes 0, 1 and 2: the first has none before it but later ones, the others have 1 and 2
        // before them. With "_%02d" they become "item_00", "item_01" and "item_02".
        const int index = earlier > 0 ? earlier : later ? 0 : -1;
        if (index != -1)
            folderName += IndexSuffix(index);
        CheckContentNode(node);
        if (node->type == XML_TEXT_NODE) {
            // Blank runs, such as indentation, make no value; they were counted above because
            // XPath counts them too.
            if (contentName.empty() || IsBlank(node))
                continue;
            KivValue* value = CreateValue(reinterpret_cast<const char*>(node->content), contentName, target);
            m_contentRegistry.emplace(
                textByRun ? listPath + "/text()[" + std::to_string(textRunsSeen) + "]" : listPath, value);
            continue;
        }
        // An entity reference becomes an empty folder: its replacement text is never expanded.
        const bool entity = node->type == XML_ENTITY_REF_NODE;
        // The flattened case: CheckContentNode has made sure that this text is the only child and
        // that no attributes would be lost.
        if (!entity && contentName.empty() && IsText(node->children) && !IsBlank(node->children)) {
            KivValue* value =
                CreateValue(reinterpret_cast<const char*>(node->children->content), NodeName(node), target);
            m_contentRegistry.emplace(elementPath, value);
            continue;
        }
        // Comments and processing instructions come here too and become folders without content.
        auto* folder = CreateMember<KivFolder>(target, folderName.c_str(), InitDemand::Denied, m_loadMoment);
        if (entity)
            continue;
        BuildFolders(node->children, folder, depth + 1, &elementPath);
        if (!HasAttributes(node))
            continue;
        KivFolder* attributeFolder = attributeFolderName.empty()
                                         ? folder
                                         : CreateMember<KivFolder>(folder, attributeFolderName.c_str(),
                                                                   InitDemand::Denied, m_loadMoment);
        // An attribute named like a member of the global root gets a suffix, "_00" with the
        // default pattern, so that the two names stay apart.
        KivObject* global = KivTreeRoots::GetGlobalRoot();
        for (xmlAttr* attribute = node->properties; attribute != nullptr; attribute = attribute->next) {
            std::string name = reinterpret_cast<const char*>(attribute->name);
            if (global != nullptr &&
                global->FindMemberByName(ACollectedStr::Collect(name.c_str())) != nullptr)
                name += IndexSuffix(0);
            KivValue* value = CreateValue(AttributeText(attribute->children), name, attributeFolder);
            // The path needs the name used in the document, without the suffix added above. The
            // cast works because xmlAttr and xmlNode start with the same fields.
            const std::string attributeName = NodeName(reinterpret_cast<const xmlNode*>(attribute));
            // In XPath "@name" matches only an attribute without a namespace; one that has a
            // namespace is found by local-name(), as elements are.
            m_attributeRegistry.emplace(attribute->ns == nullptr
                                            ? elementPath + "/@" + attributeName
                                            : elementPath + "/@*[local-name()='" + attributeName + "']",
                                        value);
        }
    }
}

// Chooses the member's class from the text: with a blank as separator "1 2 3" gives a KivInt of
// three, "1 2.5" a KivFloat of two, and "1 a" or an empty text a KivString holding the text
// unsplit.
KivValue* KivInputXML::CreateValue(const std::string& text, const std::string& name, KivFolder* target) {
    const std::string memberName = MakeIdentifierAnsi(Utf8ToWide(name));
    const std::string ansi = Utf8ToAnsi(text);
    bool integers = false;
    const int n = ParseNumbers(ansi, Setting(m_numberSeparation), integers);
    if (n > 0) {
        // ParseNumbers has already checked and counted the whole text, so the vector gets its
        // final size before this second tokenizer, fed the same separated text, fills it.
        NumberTokens numbers(SeparatedByBlanks(ansi, Setting(m_numberSeparation)));
        if (integers) {
            auto* value =
                CreateMember<KivInt>(target, memberName.c_str(), InitDemand::Optional, m_loadMoment);
            value->Data().SetVectorSize(n);
            for (int i = 0; i < n; ++i) {
                value->Data()[i] = numbers.NextInteger();
            }
            return value;
        }
        auto* value = CreateMember<KivFloat>(target, memberName.c_str(), InitDemand::Optional, m_loadMoment);
        value->Data().SetVectorSize(n);
        for (int i = 0; i < n; ++i) {
            value->Data()[i] = numbers.NextReal();
        }
        return value;
    }
    auto* value = CreateMember<KivString>(target, memberName.c_str(), InitDemand::Optional, m_loadMoment);
    value->SetStringValue(ACollectedStr::Collect(ansi.c_str()));
    return value;
}

// Counts the numbers, or returns 0 as soon as one token is none, so mixed text stays text. White
// space separates as well as the pattern does: with ";" the text "1; 2 3" holds three numbers.
int KivInputXML::ParseNumbers(const std::string& text, const std::string& separator, bool& integers) {
    integers = false;
    NumberTokens tokens(SeparatedByBlanks(text, separator));
    int count = 0;
    bool allIntegers = true;
    for (std::string_view token = tokens.Next(); !token.empty(); token = tokens.Next()) {
        const int kind = NumberTokenKind(token);
        if (kind == 0)
            return 0;
        if (kind == 1) {
            // An integer beyond 32 bits is read as a real.
            if (token[0] == '+')
                token.remove_prefix(1);
            std::int32_t number = 0;
            const auto read = std::from_chars(token.data(), token.data() + token.size(), number);
            // "3000000000" has the form of an integer but fails here, which makes the whole vector
            // real.
            if (read.ec != std::errc())
                allIntegers = false;
        } else {
            allIntegers = false;
        }
        ++count;
    }
    // A text without tokens must not report integers; its count of 0 makes the callers treat it as
    // a string.
    integers = count > 0 && allIntegers;
    return count;
}

// Climbs to the document, whose path is empty, and appends one step per level on the way back, in
// the form that BuildFolders gives its paths. A text node answers with its parent's path.
std::string KivInputXML::NodeXPath(const _xmlNode* node) {
    if (node == nullptr || node->type == XML_DOCUMENT_NODE)
        return {};
    if (node->type == XML_TEXT_NODE)
        return NodeXPath(node->parent);
    const std::string name = NodeName(node);
    if (node->type == XML_ATTRIBUTE_NODE) {
        const auto* attribute = reinterpret_cast<const xmlAttr*>(node);
        const std::string element = NodeXPath(node->parent);
        if (attribute->ns == nullptr)
            return element + "/@" + name;
        return element + "/@*[local-name()='" + name + "']";
    }
    // Elements by the child axis, told apart from namesakes by their position among the element
    // siblings of the same local name.
    int position = 0;
    int count = 0;
    for (const xmlNode* s = node->parent != nullptr ? node->parent->children : node; s != nullptr;
         s = s->next) {
        if (s->type != XML_ELEMENT_NODE || !SameName(s, node))
            continue;
        // The scan does not stop at the node, since later namesakes also decide whether a position
        // is needed. For the second of three elements "item" the step ends in "[2]".
        ++count;
        if (s == node)
            position = count;
    }
    std::string path = NodeXPath(node->parent) + "/*[local-name()='" + name + "']";
    if (count > 1)
        path += "[" + std::to_string(position) + "]";
    return path;
}

// --- Operations after the load ---------------------------------------------------------------

namespace {

struct DocumentDeleter {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
struct ContextDeleter {
    void operator()(xmlXPathContext* context) const { xmlXPathFreeContext(context); }
};
// Frees the result and its list but not the listed nodes, which belong to the document.
struct ResultDeleter {
    void operator()(xmlXPathObject* result) const { xmlXPathFreeObject(result); }
};
using DocumentPtr = std::unique_ptr<xmlDoc, DocumentDeleter>;
using ContextPtr = std::unique_ptr<xmlXPathContext, ContextDeleter>;
using ResultPtr = std::unique_ptr<xmlXPathObject, ResultDeleter>;

ResultPtr Evaluate(xmlXPathContext* context, const std::string& path) {
    return ResultPtr(xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(path.c_str()), context));
}

// The first node of the result; none when it selects nothing.
xmlNode* FirstNode(const ResultPtr& result) {
    if (result == nullptr || result->type != XPATH_NODESET || result->nodesetval == nullptr ||
        result->nodesetval->nodeNr == 0)
        return nullptr;
    return result->nodesetval->nodeTab[0];
}

// Takes over a string that libxml2 allocated: it is copied and then released with xmlFree, which
// accepts null as well.
std::string TakeText(xmlChar* text) {
    std::string result = text != nullptr ? reinterpret_cast<const char*>(text) : "";
    xmlFree(text);
    return result;
}

// The size of a vector value's first dimension; the element count of any other shape.
int FirstDimension(const AData& data) {
    // A value with several dimensions reports its first one too; the element count is used when
    // the list of sizes is empty.
    const std::vector<std::int32_t> sizes = data.GetDimensions()->SizeVector();
    return sizes.empty() ? data.GetCount() : sizes.front();
}

template <typename T> void AppendNumber(std::string& text, T number) {
    // std::to_chars writes the shortest form that reads back as the same number, whatever the
    // locale; 64 characters are more than a double needs.
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, number);
    text.append(buffer, written.ptr);
}

} // namespace

AClassOperations* KivInputXML::GetClassOperations() {
    // The entries below hold the addresses of these objects, so they are static and outlive the
    // call.
    static const CDoClassOperationFunction<KivInputXML> reread(&KivInputXML::RereadXmlFile);
    static const CDoClassOperationFunction<KivInputXML> saveKivlang(&KivInputXML::SaveAsKivlang);
    static const CDoClassOperationFunction<KivInputXML> saveXml(&KivInputXML::SaveAsXml);
    static const ClassOperationEntry own[] = {
        MakeClassOperation("Reread XML file", &reread, {}),
        MakeClassOperation(
            "Save as Kivlang", &saveKivlang,
            {ArgumentSpec("f", "file", "Path of Kivlang export file", ProgramArgOption::Text, "kiv-file")}),
        MakeClassOperation(
            "Save as XML", &saveXml,
            {ArgumentSpec("f", "file", "Path of an XML export file", ProgramArgOption::Text, "kiv-file")}),
        {},
    };
    static AClassOperations table(KivFolder::GetClassOperations(), own);
    table.BuildInterfaceTable();
    return &table;
}

// Refreshes the existing values without rebuilding any folder. Nodes that are new in the file are
// not added, and a registered path that finds nothing is an error. The file is parsed into a
// temporary document, so the one kept from the load stays as it was.
void KivInputXML::RereadXmlFile(const ACollectedStr&, const IADataList*, void*) {
    LogStream(LogTargets::System.Info) << "Rereading XML file ...\n";
    const std::string fileName = DecodeCharRefsToString(GetFileName().GetFileName().GetView());
    // Parsed with the same option as in Load, so that text runs and entity references are split in
    // the same way and the text() positions still fit.
    const DocumentPtr document(xmlReadFile(fileName.c_str(), nullptr, XML_PARSE_NONET));
    if (document == nullptr)
        FatalObjectError(&GetFileName(), "Unable to parse XML file for rereading! (" + fileName + ");\n");
    const ContextPtr context(xmlXPathNewContext(document.get()));
    if (context == nullptr)
        FatalObjectError(&GetFileName(),
                         "Unable to create new XPath context for rereading! (" + fileName + ");\n");
    // The result is handed out along with the node because the content loop still needs it for the
    // cast to a string.
    const auto nodeOf = [&](const std::string& path, ResultPtr& result) {
        result = Evaluate(context.get(), path);
        xmlNode* node = FirstNode(result);
        if (node == nullptr)
            FatalObjectError(
                &GetFileName(),
                "Unable reread the XML file, XML tree is not the same! Problematic XPath pattern: (" + path +
                    ");\n");
        return node;
    };
    for (const auto& [path, value] : m_attributeRegistry) {
        ResultPtr result;
        xmlNode* node = nodeOf(path, result);
        RereadValue(AttributeText(node->children), value);
    }
    for (const auto& [path, value] : m_contentRegistry) {
        ResultPtr result;
        nodeOf(path, result);
        // The string value of an element is all the text inside it; for a text() path it is that
        // single run.
        RereadValue(TakeText(xmlXPathCastToString(result.get())), value);
    }
    LogStream(LogTargets::System.Info) << "... Successfully reread (" << fileName << ");\n";
}

// Keeps the class and length chosen at the load: a value loaded from "1 2 3" takes "4 5 6" but
// refuses "4 5", "4 5 6.5" and "a".
void KivInputXML::RereadValue(const std::string& text, KivValue* value) {
    const std::string ansi = Utf8ToAnsi(text);
    const std::string separator = Setting(m_numberSeparation);
    bool integers = false;
    const int n = ParseNumbers(ansi, separator, integers);
    if (n == 0) {
        if (dynamic_cast<KivString*>(value) == nullptr)
            FatalObjectError(value, " Reread value does not match object type (found a string)!");
        value->SetStringValue(ACollectedStr::Collect(ansi.c_str()));
        return;
    }
    NumberTokens numbers(SeparatedByBlanks(ansi, separator));
    // Integers are not widened to reals: a value loaded from "3.5" refuses "3".
    if (integers) {
        auto* target = dynamic_cast<KivInt*>(value);
        if (target == nullptr)
            FatalObjectError(value, " Reread value does not match object type (found an integer)!");
        if (FirstDimension(target->Data()) != n)
            FatalObjectError(value, " Reread values need to have the same dimensions !");
        target->Data().SetVectorSize(n);
        for (int i = 0; i < n; ++i) {
            const std::int32_t number = numbers.NextInteger();
            target->Data()[i] = number;
        }
        return;
    }
    auto* target = dynamic_cast<KivFloat*>(value);
    if (target == nullptr)
        FatalObjectError(value, " Reread value does not match object type (found a float)!");
    if (FirstDimension(target->Data()) != n)
        FatalObjectError(value, " Reread values need to have the same dimensions !");
    target->Data().SetVectorSize(n);
    for (int i = 0; i < n; ++i) {
        const double number = numbers.NextReal();
        target->Data()[i] = number;
    }
}

// The reverse of CreateValue: numbers are joined by the separation pattern, so 1, 2 and 3 with ";"
// give "1;2;3", and a KivString gives its first string, turned back into the UTF-8 that libxml2
// expects. Any other class gives an empty text.
std::string KivInputXML::ValueToText(const KivValue* value) const {
    std::string separator = Setting(m_numberSeparation);
    // Numbers written without anything between them would read back as one.
    if (separator.empty())
        separator = " ";
    std::string text;
    if (const auto* reals = dynamic_cast<const KivFloat*>(value)) {
        const int n = FirstDimension(reals->Data());
        for (int i = 0; i < n; ++i) {
            if (i > 0)
                text += separator;
            AppendNumber(text, reals->Data()[i]);
        }
    } else if (const auto* integers = dynamic_cast<const KivInt*>(value)) {
        const int n = FirstDimension(integers->Data());
        for (int i = 0; i < n; ++i) {
            if (i > 0)
                text += separator;
            AppendNumber(text, integers->Data()[i]);
        }
    } else if (const auto* texts = dynamic_cast<const KivString*>(value)) {
        if (texts->Data().GetCount() > 0)
            text = AnsiToUtf8(texts->GetStringAt(0).GetView());
    }
    return text;
}

// Copies the current values into the document kept from the load. Texts and attribute values are
// replaced while the elements stay where they are, so the registered paths still resolve at the
// next export.
void KivInputXML::UpdateDocument() {
    if (m_document == nullptr)
        FatalObjectError(&GetFileName(), "Unexpected error, KivInputXML has not been initialized!\n");
    const ContextPtr context(xmlXPathNewContext(m_document));
    const auto nodeOf = [&](const std::string& path, ResultPtr& result, const KivObject* owner) {
        result = Evaluate(context.get(), path);
        xmlNode* node = FirstNode(result);
        if (node == nullptr)
            FatalObjectError(owner, "Unexpected errors, KivInputXML cannot update values for saving!\n");
        return node;
    };
    for (const auto& [path, value] : m_attributeRegistry) {
        ResultPtr result;
        const auto* attribute = reinterpret_cast<const xmlAttr*>(nodeOf(path, result, this));
        // Given the attribute's own namespace and name, xmlSetNsProp replaces its value instead of
        // adding another attribute.
        const std::string text = ValueToText(value);
        // The value is set as plain text: libxml2 escapes it when the document is written.
        xmlSetNsProp(attribute->parent, attribute->ns, attribute->name,
                     reinterpret_cast<const xmlChar*>(text.c_str()));
    }
    for (const auto& [path, value] : m_contentRegistry) {
        ResultPtr result;
        xmlNode* node = nodeOf(path, result, &GetFileName());
        // A run of text beside elements takes the text as it is (escaped when written).
        if (node->type == XML_TEXT_NODE) {
            xmlNodeSetContent(node, reinterpret_cast<const xmlChar*>(ValueToText(value).c_str()));
            continue;
        }
        // The content is taken as markup, so the special characters of the text are escaped.
        xmlChar* escaped =
            xmlEncodeSpecialChars(m_document, reinterpret_cast<const xmlChar*>(ValueToText(value).c_str()));
        // This replaces all children of the element. An element registered by its own path had no
        // child elements at the load, so none are lost.
        xmlNodeSetContent(node, escaped);
        xmlFree(escaped);
    }
}

// Takes the path from the operation's arguments, else from a file dialog if there is an
// application object. An empty result means that neither gave one, and the callers then write
// nothing.
std::string KivInputXML::SaveTarget(const IADataList* arguments, void* context, const char* extension,
                                    const char* title, const char* filter) {
    std::string path;
    GetOperationFilePath(path, arguments, 0, context);
    const std::string ending = std::string(".") + extension;
    if (path.empty())
        if (IKivano::I2KivanoApp* app = IKivano::I2KivanoApp::Instance())
            app->FileRequest(path, title, true, extension, std::string("*") + ending, title, filter);
    if (path.empty()) {
        LogStream(LogTargets::System.Info) << "...saving canceled\n";
        return path;
    }
    // An ending already present is cut off, so "a.xml" and "a" both give "a.xml". The length test
    // keeps the unsigned subtraction from wrapping around: the endings in use, ".kiv" and ".xml",
    // have four characters, and a longer one would need a higher limit.
    if (path.size() > 3 && path.compare(path.size() - ending.size(), ending.size(), ending) == 0)
        path.resize(path.size() - ending.size());
    return path + ending;
}

// Exports the folder built by the load with its present values. The XML document plays no part, so
// UpdateDocument is not called.
void KivInputXML::SaveAsKivlang(const ACollectedStr&, const IADataList* arguments, void* context) {
    const std::string path = SaveTarget(arguments, context, "kiv", "Saving XML data as Kivlang...",
                                        "Kivlang (*.kiv)|*.kiv| All Files (*.*)|*.*||");
    if (path.empty() || m_contents == nullptr)
        return;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    ModelTextOptions options;
    options.classNameFirst = 1;
    options.expandFolders = 1;
    options.value = 1;
    if (out)
        m_contents->WriteModelText(out, 0, options);
    // Closing writes out what is still buffered, so the one test after it covers a failed opening,
    // writing or closing.
    out.close();
    if (!out)
        AErrorInFile(path.c_str(), "The file could not be written.", std::nullopt, true)
            .Report(__FILE__, __LINE__);
}

// The path is settled first, so a cancelled export leaves the kept document unchanged.
// UpdateDocument has to run before the document is written, or the file would show old values.
void KivInputXML::SaveAsXml(const ACollectedStr&, const IADataList* arguments, void* context) {
    const std::string path = SaveTarget(arguments, context, "xml", "Saving XML data into an XML file...",
                                        "XML file (*.xml)|*.xml| All Files (*.*)|*.*||");
    if (path.empty())
        return;
    UpdateDocument();
    if (xmlSaveFile(path.c_str(), m_document) < 0)
        FatalObjectError(this, "Could not save content into an XML file");
    LogStream(LogTargets::System.Info) << "... Successfully saved an XML file (" << path << ");\n";
}
