// The temporary files of file names in URI form: filling them from the addressed file or XML
// nodes, and writing them back. XML is read, searched with XPath and saved with libxml2.

#include "Kivlang/FileMessages.h"
#include "Kivlang/Parser/AFileData.h"
#include "core/FileReplacement.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <boost/numeric/conversion/cast.hpp>

#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Parses are quiet (the problems become Kivano's own messages) and never reach the network.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// These deleters let unique_ptr release libxml2 objects, which have free functions of their own,
// on an early return as well as when a throw unwinds.
struct DocumentDeleter {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
struct ContextDeleter {
    void operator()(xmlXPathContext* context) const { xmlXPathFreeContext(context); }
};
struct ObjectDeleter {
    void operator()(xmlXPathObject* object) const { xmlXPathFreeObject(object); }
};
struct BufferDeleter {
    void operator()(xmlBuffer* buffer) const { xmlBufferFree(buffer); }
};
using Document = std::unique_ptr<xmlDoc, DocumentDeleter>;
using Context = std::unique_ptr<xmlXPathContext, ContextDeleter>;
using XPathResult = std::unique_ptr<xmlXPathObject, ObjectDeleter>;

// The message is tied to the addressed file, not to the temporary one, since that is the file the
// user named; a null name is passed when no addressed file was derived.
void ReportFileProblem(const TFileData& element, const std::string& text) {
    const char* name = element.sourceFullPath.IsEmpty() ? nullptr : element.sourceFullPath.GetString();
    AErrorInFile(name, text.c_str(), std::nullopt, true).Report(__FILE__, __LINE__);
}

// The nodes an xpointer expression selects in the source document, with the messages of the
// operation that asks ("Unable to create temporary file", "Unable to write to file").
struct Selection {
    // Keep this order of members: they are destroyed in reverse, so the result goes first, then
    // the context, and the document last. Result and context both point into the document's tree,
    // and freeing a node set still looks at its nodes.
    Document document;
    Context context;
    XPathResult result;

    // An expression that is valid but yields a number, text or boolean, such as
    // count(/Model/Segment), has no node set and counts as 0, so callers treat it like a path that
    // matches nothing.
    int Count() const {
        return result != nullptr && result->nodesetval != nullptr ? result->nodesetval->nodeNr : 0;
    }
    // Needs k from 0 to Count() - 1, as nothing is checked here. The node belongs to the document,
    // so it must not be used after the Selection is gone.
    xmlNode* Node(int k) const { return result->nodesetval->nodeTab[k]; }
};

// Loads the addressed file, then makes a context on it and evaluates the expression there,
// reporting the first step that fails. True means only that the evaluation worked: the selection
// may still be empty, so both callers check Count() before they take a node. After false, whatever
// was already stored is freed with the caller's Selection.
bool Select(const TFileData& element, const std::string& expression, std::string_view action,
            std::string_view notXml, Selection& selection) {
    const std::string source = FileSystemPathText(element.sourceFullPath.GetView());
    selection.document.reset(xmlReadFile(source.c_str(), nullptr, kParseOptions));
    if (selection.document == nullptr) {
        ReportFileProblem(element, std::string(action) + " - Filename URI does not specify a valid " +
                                       std::string(notXml) + " file.");
        return false;
    }
    selection.context.reset(xmlXPathNewContext(selection.document.get()));
    if (selection.context == nullptr) {
        ReportFileProblem(element,
                          std::string(action) + " - Creation of XPath context for parsing XPointer failed.");
        return false;
    }
    // A bad expression becomes the message below, not a line of libxml2's own on stderr.
    selection.context->error = [](void*, xmlErrorPtr) {};
    // No namespace prefixes are registered on the context, so an expression that uses one, such as
    // /m:Model, fails here even when the document declares it.
    selection.result.reset(xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression.c_str()),
                                                  selection.context.get()));
    if (selection.result == nullptr) {
        ReportFileProblem(element, std::string(action) + " - Evaluation of XPointer failed.");
        return false;
    }
    return true;
}

// The text of the node as XML: libxml2's node dump, indentation level 0, formatted.
std::string DumpNode(xmlDoc* document, xmlNode* node) {
    std::unique_ptr<xmlBuffer, BufferDeleter> buffer(xmlBufferCreate());
    if (buffer == nullptr)
        throw std::bad_alloc();
    xmlNodeDump(buffer.get(), document, node, 0, 1);
    // The text is copied out because the buffer frees its content on return.
    return std::string(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
                       static_cast<size_t>(xmlBufferLength(buffer.get())));
}

// The first CDATA child of a node; null when it has none.
xmlNode* FirstCData(xmlNode* node) {
    // Only direct children are looked at. Other nodes are passed over, so line breaks or elements
    // before the CDATA section do not hide it.
    for (xmlNode* child = node->children; child != nullptr; child = child->next)
        if (child->type == XML_CDATA_SECTION_NODE)
            return child;
    return nullptr;
}

// The text of a run of adjacent CDATA sections from `first` on. A text that holds "]]>" is
// written back as several sections, and this reads it whole again.
std::string CDataRunText(xmlNode* first) {
    std::string text;
    // The run ends at the first sibling of another type, even a whitespace text; CDATA after that
    // is not included. Sections "a]]" and ">b" side by side give "a]]>b".
    for (xmlNode* node = first; node != nullptr && node->type == XML_CDATA_SECTION_NODE; node = node->next)
        if (node->content != nullptr)
            text += reinterpret_cast<const char*>(node->content);
    return text;
}

// CDATA sections that hold the text: "]]>" cannot stand inside one, so the text is cut after
// each "]]" that a ">" follows.
std::vector<xmlNode*> MakeCDataSections(xmlDoc* document, const std::string& text) {
    std::vector<xmlNode*> sections;
    size_t start = 0;
    while (true) {
        const size_t end = text.find("]]>", start);
        // For "a]]>b" the find gives 1 and the cut is 3, so the first section is "a]]"; the next
        // search starts at ">" and finds nothing, leaving ">b" as the last one. An empty text
        // still gives one empty section, so the result is never an empty vector.
        const size_t cut = end == std::string::npos ? text.size() : end + 2;
        // libxml2 takes the length as an int; the cast throws for a longer piece instead of
        // letting the number wrap.
        const int length = boost::numeric_cast<int>(cut - start);
        sections.push_back(
            xmlNewCDataBlock(document, reinterpret_cast<const xmlChar*>(text.data() + start), length));
        if (end == std::string::npos)
            break;
        start = cut;
    }
    return sections;
}

void RemoveChildren(xmlNode* node) {
    xmlNode* child = node->children;
    while (child != nullptr) {
        // The next sibling is fetched before the child is freed. Unlinking comes first because
        // xmlFreeNode does not detach a node, and the parent would keep pointers to freed memory.
        xmlNode* next = child->next;
        xmlUnlinkNode(child);
        xmlFreeNode(child);
        child = next;
    }
}

bool WriteWholeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::out | std::ios::trunc | std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing flushes the last buffered bytes, so the state is tested only afterwards. A failed
    // open also ends here, since the stream stays failed through the write and the close.
    out.close();
    return !out.fail();
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::in | std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    // Only the input stream is tested: inserting an empty file sets the fail bit of the text
    // stream, yet an empty file is a valid read and gives an empty string.
    if (in.bad())
        return std::nullopt;
    return std::move(text).str();
}

// Copies a file byte for byte; false when either side fails.
bool CopyWholeFile(const std::string& from, const std::string& to) {
    std::optional<std::string> text = ReadWholeFile(from);
    return text && WriteWholeFile(to, *text);
}

} // namespace

void AFileData::ResolveXPointer(int i) {
    if (!InRange(i))
        return;
    TFileData& element = elements_[static_cast<size_t>(i)];
    if (element.uri.IsEmpty())
        return;
    constexpr std::string_view action = "Unable to create temporary file";
    if (element.name.IsEmpty()) {
        ReportFileProblem(element, std::string(action) + " - The folder for temporary files cannot be used.");
        return;
    }
    const std::string temporary = FileSystemPathText(element.fullPath.GetView());
    std::string expression;
    if (!GetXPointerExpression(element.fragment.GetView(), expression)) {
        if (!CopyWholeFile(FileSystemPathText(element.sourceFullPath.GetView()), temporary)) {
            ReportFileProblem(element, std::string(action) + " - The file could not be copied to '" +
                                           std::string(element.fullPath.GetView()) + "'.");
            return;
        }
        element.resolved = true;
        return;
    }

    Selection selection;
    if (!Select(element, expression, action, "XML-formatted", selection))
        return;
    const int count = selection.Count();
    if (count == 0) {
        ReportFileProblem(element,
                          std::string(action) +
                              " - Evaluation of XPointer returned no nodes found - Please check XPointer "
                              "specification.");
        element.resolved = true;
        return;
    }
    std::string text;
    // A single node with CDATA gives its bare text without tags, so a data file embedded in XML
    // reads like a plain one. With several nodes, CDATA gets no such treatment and each is dumped
    // with its tags, one after another with nothing between them.
    xmlNode* cdata = count == 1 ? FirstCData(selection.Node(0)) : nullptr;
    if (cdata != nullptr) {
        text = CDataRunText(cdata);
    } else {
        for (int k = 0; k < count; ++k)
            text += DumpNode(selection.document.get(), selection.Node(k));
    }
    if (!WriteWholeFile(temporary, text)) {
        ReportFileProblem(element, std::string(action) + " - The temporary file '" +
                                       std::string(element.fullPath.GetView()) + "' could not be written.");
        return;
    }
    // Set only after the write has been checked, so a half-written temporary file is not taken for
    // a filled one.
    element.resolved = true;
}

bool AFileData::WriteBackXPointer(int i) {
    if (!InRange(i))
        return false;
    TFileData& element = elements_[static_cast<size_t>(i)];
    if (element.uri.IsEmpty())
        return false;
    const std::string temporary = FileSystemPathText(element.fullPath.GetView());
    std::optional<std::string> written = ReadWholeFile(temporary);
    if (!written)
        return false;
    constexpr std::string_view action = "Unable to write to file";
    const std::string source = FileSystemPathText(element.sourceFullPath.GetView());
    std::string expression;
    if (!GetXPointerExpression(element.fragment.GetView(), expression)) {
        std::string reason;
        if (ReplaceFileContents(source, *written, reason) != FileReplaceResult::Done)
            ReportFileProblem(element, std::string(action) + " - The file could not be written from '" +
                                           std::string(element.fullPath.GetView()) + "'.");
        return false;
    }

    Selection selection;
    if (!Select(element, expression, action, "XML formatted", selection))
        return false;
    const int count = selection.Count();
    if (count == 0) {
        ReportFileProblem(element,
                          std::string(action) +
                              " - Evaluation of XPointer returned no nodes found - Please check XPointer "
                              "specification.");
        return false;
    }
    // Filling accepts several nodes, but writing needs one target: an expression that matches two
    // Segment elements can be read and is refused here.
    if (count > 1) {
        ReportFileProblem(element,
                          std::string(action) +
                              " - Evaluation of XPointer returned multiple nodes - Please use an XPointer "
                              "specifying a single node.");
        return false;
    }
    xmlDoc* document = selection.document.get();
    xmlNode* node = selection.Node(0);
    // The content decides the form, not the file's name: text that parses as a document goes in as
    // XML, and anything else, an empty file included, as CDATA.
    const Document parsed(xmlReadFile(temporary.c_str(), nullptr, kParseOptions));
    xmlNode* root = parsed != nullptr ? xmlDocGetRootElement(parsed.get()) : nullptr;
    if (root != nullptr) {
        // The copy is deep and made for the target document, because the parsed one frees its own
        // nodes at the end of this function. It becomes the only child of the selected node, which
        // itself stays in place with its attributes.
        xmlNode* copy = xmlDocCopyNode(root, document, 1);
        if (copy == nullptr)
            throw std::bad_alloc();
        RemoveChildren(node);
        xmlAddChild(node, copy);
    } else {
        // Not XML: the text goes into the node as CDATA, in place of the node's CDATA text.
        std::vector<xmlNode*> sections = MakeCDataSections(document, *written);
        if (xmlNode* old = FirstCData(node); old != nullptr) {
            std::vector<xmlNode*> stale;
            for (xmlNode* run = old; run != nullptr && run->type == XML_CDATA_SECTION_NODE; run = run->next)
                stale.push_back(run);
            // The old section serves as the anchor, so the new ones go in before it is freed. Each
            // lands directly before it, which keeps their order, and the node's other children
            // stay where they are.
            for (xmlNode* section : sections)
                xmlAddPrevSibling(old, section);
            for (xmlNode* gone : stale) {
                xmlUnlinkNode(gone);
                xmlFreeNode(gone);
            }
        } else {
            RemoveChildren(node);
            for (xmlNode* section : sections)
                xmlAddChild(node, section);
        }
    }
    // The document is replaced whole: a failed save leaves it as it was.
    FileReplacement replacement(source);
    // The order matters: the tree is saved to the replacement's temporary path, and Commit runs
    // only when that save did not return a negative result. Until then the edits exist only in
    // memory.
    if (!replacement.IsOpen() || xmlSaveFile(replacement.GetTemporaryPath().c_str(), document) < 0 ||
        !replacement.Commit()) {
        ReportFileProblem(element, std::string(action) + " - The XML document could not be saved.");
        return false;
    }
    return true;
}
