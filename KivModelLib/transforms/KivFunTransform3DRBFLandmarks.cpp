// The landmark files of the radial-basis transforms ("Export landmarks", "Import target
// landmarks"): XML documents
//
//   <?xml version="1.0"?>
//   <Entities>
//     <Point>
//       <Coordinate>0.10000000000000001 0.20000000000000001 0</Coordinate>
//       <Name>Knee</Name>
//       <Description>Lateral epicondyle</Description>
//     </Point>
//     ...
//   </Entities>
//
// with one "Point" per landmark in landmark order; "Name" and "Description" only when not
// empty. Coordinates are written with 17 significant digits, so a file read back gives the same
// numbers. A file whose points have names sets the targets of the landmarks of those names and
// leaves the others; a file without names sets all targets in order. Files are read without
// network access and without expanding entities.

#include "KivModelLib/transforms/KivFunTransform3DRBF.h"

#include "Kivlang/AClassOperations.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivString.h"
#include "core/LogStream.h"
#include "core/LogTarget.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <locale>
#include <memory>
#include <sstream>
#include <unordered_map>

namespace {

// The dialog flags: prompt before overwriting, the file must exist, no read-only box.
constexpr int kOverwritePrompt = 0x2;
constexpr int kHideReadOnly = 0x4;
constexpr int kFileMustExist = 0x1000;
// Pairs of label and pattern divided by bars and closed by a double bar, as MFC file dialogs take
// them.
constexpr const char* kLandmarkFilter = "XML Files (*.xml)|*.xml||";

// Freeing the document frees the nodes attached to it, so node pointers taken from a document may
// be used only while its owner lives.
struct DocumentDeleter {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
using Document = std::unique_ptr<xmlDoc, DocumentDeleter>;

// libxml2 works on UTF-8 bytes of type xmlChar. The cast converts nothing, so the text has to be
// UTF-8 already.
const xmlChar* Xml(const char* text) {
    return reinterpret_cast<const xmlChar*>(text);
}

// The type test passes over the text nodes that line breaks and indentation leave between
// elements. Names are compared by case, so "point" is not "Point".
bool IsElement(const xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, Xml(name)) == 0;
}

// xmlNodeGetContent hands over an allocated copy that the caller must free, so the text goes into
// a string first. A node without content gives an empty string.
std::string TextOf(const xmlNode* node) {
    xmlChar* content = xmlNodeGetContent(node);
    std::string text = content != nullptr ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return text;
}

// Reads three numbers of the text into row `row` of the points.
void ReadCoordinates(const std::string& text, AFloatData& points, int row) {
    std::istringstream in(text);
    // The classic locale fixes the decimal point, as in ExportLandmarks; under a locale with a
    // decimal comma "0.5" would be read as 0.
    in.imbue(std::locale::classic());
    for (int c = 0; c < 3; ++c) {
        double value = 0.0;
        // Reading stops at the first word that is no number, and the remaining coordinates of the
        // row keep their values: "1.5 2 x" sets the first two and leaves the third.
        if (!(in >> value))
            return;
        points[3 * row + c] = value;
    }
}

void SetText(AStringData& texts, int index, const std::string& text) {
    if (index < texts.GetCount())
        texts[index] = ACollectedStr::Collect(text);
}

int RowCount(const AData& data) {
    return data.GetRank() > 0 ? data.GetSize(0) : 0;
}

std::string TextAt(const AStringData& texts, int index) {
    return index < texts.GetCount() ? std::string(texts[index].GetView()) : std::string();
}

// The path of the operation's file argument, or the one the user picks.
std::string OperationPath(const IADataList* arguments, void* context, bool save, const char* title) {
    // The dialog opens only when the arguments gave no path, an application object exists and
    // asking is allowed. In a run without dialogs the path therefore stays empty, which both
    // operations treat as a cancel.
    std::string path;
    GetOperationFilePath(path, arguments, 0, context);
    IKivano::I2KivanoApp* engine = IKivano::I2KivanoApp::Instance();
    if (path.empty() && engine != nullptr && IKivano::I2KivanoApp::AskingIsAllowed()) {
        std::string fileName;
        engine->AskFileName(fileName, path, !save, "", title,
                            kHideReadOnly | (save ? kOverwritePrompt : kFileMustExist), kLandmarkFilter);
    }
    return path;
}

} // namespace

bool KivFunTransform3DRBF::ExportLandmarks(const std::string& path) {
    const AFloatData& points = GetPoints0().Data();
    const int n = RowCount(points);
    if (n == 0) {
        LogTargets::System.Error.Log("Could not find any points in Points0 to export\n");
        return false;
    }
    Document document(xmlNewDoc(Xml("1.0")));
    xmlNode* root = xmlNewNode(nullptr, Xml("Entities"));
    const auto& names = GetPointNames().Data();
    const auto& descriptions = GetPointDescriptions().Data();
    for (int i = 0; i < n; ++i) {
        xmlNode* point = xmlNewChild(root, nullptr, Xml("Point"), nullptr);
        std::ostringstream coordinates;
        coordinates.imbue(std::locale::classic());
        coordinates.precision(17);
        coordinates << points[3 * i] << ' ' << points[3 * i + 1] << ' ' << points[3 * i + 2];
        // Texts are stored as they are: characters that mark up XML are escaped on writing.
        xmlNewTextChild(point, nullptr, Xml("Coordinate"), Xml(coordinates.str().c_str()));
        // One name in the file is enough to make ImportLandmarks go by name, and it then skips
        // points that have none. With names for 3 of 4 landmarks, the fourth target is not touched
        // by a later import.
        if (const std::string name = TextAt(names, i); !name.empty())
            xmlNewTextChild(point, nullptr, Xml("Name"), Xml(name.c_str()));
        if (const std::string description = TextAt(descriptions, i); !description.empty())
            xmlNewTextChild(point, nullptr, Xml("Description"), Xml(description.c_str()));
    }
    // From here the document owns the whole tree, so its deleter frees the root and the points as
    // well.
    xmlDocSetRootElement(document.get(), root);
    // The indentation asked for here only adds text nodes between elements, which IsElement skips
    // on reading. The call answers the number of bytes written, or -1 on failure.
    if (xmlSaveFormatFile(path.c_str(), document.get(), 1) < 0) {
        LogTargets::System.Error.Log("Could not write the landmark file " + path + "\n");
        return false;
    }
    return true;
}

bool KivFunTransform3DRBF::ImportLandmarks(const std::string& path) {
    // libxml2's own messages are turned off, so a file that cannot be parsed shows up just as a
    // null document, and ImportOperation logs the failure.
    Document document(
        xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!document)
        return false;
    const xmlNode* root = xmlDocGetRootElement(document.get());
    if (root == nullptr)
        return false;
    if (xmlStrcmp(root->name, Xml("Entities")) != 0) {
        LogTargets::System.Error.Log(
            "Unexpected root keyword: " + std::string(reinterpret_cast<const char*>(root->name)) + "\n");
        return false;
    }
    // An empty "Entities" element ends here. One that holds just a line break has a text node as
    // child and passes, to be judged by its count of zero points below.
    if (root->children == nullptr) {
        LogTargets::System.Error.Log("... Problem reading the XML structure.\n");
        return false;
    }
    std::vector<const xmlNode*> pointNodes;
    int names = 0;
    for (const xmlNode* node = root->children; node != nullptr; node = node->next) {
        if (!IsElement(node, "Point"))
            continue;
        pointNodes.push_back(node);
        for (const xmlNode* child = node->children; child != nullptr; child = child->next)
            names += IsElement(child, "Name") ? 1 : 0;
    }
    const int count = static_cast<int>(pointNodes.size());
    // These are the members' own arrays, so values read from the file change the model's members
    // at once.
    AFloatData& targets = GetPoints1().Data();
    AStringData& descriptions = GetPointDescriptions().Data();

    if (names == 0) {
        // Without names the position is the sole link between point and landmark, so a file with 3
        // points for 4 landmarks changes nothing.
        if (count != LandmarkCount) {
            LogTargets::System.Error.Log(
                "... The number of read points (" + std::to_string(count) +
                ") does not correspond to the size of Points0 and Name identifiers are not "
                "present.\n This option is not supported yet. Please contact Kivano team\n");
            return false;
        }
        // The array is resized only when its row count differs, so that with a fitting size a
        // point without "Coordinate" keeps its former target.
        if (RowCount(targets) != LandmarkCount)
            targets.SetDimensions(std::vector<std::int32_t>{count, 3});
        for (int j = 0; j < count; ++j)
            for (const xmlNode* child = pointNodes[static_cast<std::size_t>(j)]->children; child != nullptr;
                 child = child->next) {
                if (IsElement(child, "Coordinate"))
                    ReadCoordinates(TextOf(child), targets, j);
                else if (IsElement(child, "Description"))
                    SetText(descriptions, j, TextOf(child));
            }
        return true;
    }

    // Landmarks the file does not name need a target too. Starting from a copy, they keep their
    // place in Points0, and the row check further down finds rows to write to.
    if (RowCount(targets) == 0) {
        LogTargets::System.Warning.Log("Points1 array was not initialized, copying Points0...\n");
        targets.Assign(GetPoints0().Data());
        LogTargets::System.Info.Log("Proceeding to reading landmark XML file...\n");
    }
    // A name that occurs twice keeps its first index, because emplace does not overwrite. The size
    // of the map is thus the number of distinct names: four landmarks named A, B, B, C give 3,
    // which is below 4 and is refused.
    std::unordered_map<std::string, int> index;
    const auto& pointNames = GetPointNames().Data();
    for (int i = 0; i < pointNames.GetCount(); ++i)
        index.emplace(pointNames[i].GetView(), i);
    if (static_cast<int>(index.size()) < LandmarkCount) {
        LogTargets::System.Error.Log(
            "... PointNames is required for loading a landmark set with given names.\n");
        return false;
    }
    for (const xmlNode* point : pointNodes) {
        // The name has to be found before anything is stored, since "Coordinate" may come before
        // "Name" in the file.
        const xmlNode* name = point->children;
        while (name != nullptr && !IsElement(name, "Name"))
            name = name->next;
        if (name == nullptr)
            continue;
        const auto found = index.find(TextOf(name));
        // A name that PointNames lacks is passed over without failing the import. PointNames may
        // also hold more entries than there are target rows, hence the bound.
        if (found == index.end() || found->second >= RowCount(targets))
            continue;
        const int k = found->second;
        for (const xmlNode* child = point->children; child != nullptr; child = child->next) {
            if (IsElement(child, "Coordinate"))
                ReadCoordinates(TextOf(child), targets, k);
            else if (IsElement(child, "Description"))
                SetText(descriptions, k, TextOf(child));
        }
    }
    return true;
}

// The operations and the table are static: they are built on the first call and shared by the
// objects of the class, and the returned pointer stays valid.
AClassOperations* KivFunTransform3DRBF::GetClassOperations() {
    static const CDoClassOperationFunction<KivFunTransform3DRBF> exportLandmarks(
        &KivFunTransform3DRBF::ExportOperation);
    static const CDoClassOperationFunction<KivFunTransform3DRBF> importLandmarks(
        &KivFunTransform3DRBF::ImportOperation);
    static const ClassOperationEntry own[] = {
        MakeClassOperation("Export landmarks", &exportLandmarks,
                           {ArgumentSpec("f", "file", "Path of design data file", ProgramArgOption::Text,
                                         "design-data-file")}),
        MakeClassOperation("Import target landmarks", &importLandmarks,
                           {ArgumentSpec("f", "file", "Path of design data file", ProgramArgOption::Text,
                                         "design-data-file")}),
        {},
    };
    static AClassOperations table(KivFolder::GetClassOperations(), own);
    table.BuildInterfaceTable();
    return &table;
}

void KivFunTransform3DRBF::ExportOperation(const ACollectedStr&, const IADataList* arguments, void* context) {
    LogStream(LogTargets::System.Info) << GetCompleteName(this) << " :  Exporting landmarks...\n";
    const std::string path = OperationPath(arguments, context, true, "Exporting landmarks...");
    if (path.empty()) {
        LogTargets::System.Info.Log("...Export operation canceled\n");
        return;
    }
    // The temporary file variable turns the given path into the file name that is actually opened;
    // the closing message shows the path as it was given.
    std::unique_ptr<KivFileVar> file = CreateTempFileVar(path);
    const std::string resolved(file->GetFileName().GetView());
    // The result is kept so that the file variable is released after a failure as well.
    // ExportLandmarks has logged the reason by then.
    const bool written = ExportLandmarks(resolved);
    DeleteTempFileVar(std::move(file), true);
    if (written)
        LogTargets::System.Info.Log("...Landmarks have been successfully exported to: " + path + "\n");
}

void KivFunTransform3DRBF::ImportOperation(const ACollectedStr&, const IADataList* arguments, void* context) {
    LogStream(LogTargets::System.Info)
        << GetCompleteName(this) << " :  Importing target landmarks into memory...\n";
    const std::string path =
        OperationPath(arguments, context, false, "Importing target landmarks into memory...");
    if (path.empty()) {
        LogTargets::System.Info.Log("...Target landmarks have not been imported\n");
        return;
    }
    std::unique_ptr<KivFileVar> file = CreateTempFileVar(path);
    const std::string resolved(file->GetFileName().GetView());
    if (ImportLandmarks(resolved))
        LogTargets::System.Info.Log("...Target landmarks have been successfully imported (" +
                                    GetCompleteName(this) + ".Points1)\n");
    else
        LogTargets::System.Info.Log("...Problems with importing landmarks. Please check xml file\n");
    DeleteTempFileVar(std::move(file), false);
}
