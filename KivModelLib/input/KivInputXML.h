#pragma once
// KivInputXML: reads an XML file while the model is constructed. The element tree becomes the
// folder "Contents" below the object: every element a folder (or, with an empty
// "ContentVariableName", a single value), every attribute and every text a value whose type
// (integer vector, real vector or string) follows from its text. Each value is remembered under
// an XPath expression that finds its node in the file again.

#include "KivStd/datafiles/KivDataFileBase.h"

#include <cstdint>
#include <map>
#include <string>

class IADataList;
class KivFileVar;
class KivStringVar;
class KivValue;
struct _xmlDoc;
struct _xmlNode;

class KivInputXML : public KivDataFileBase {
    KIV_RUNTIME_CLASS(KivInputXML)
    KivInputXML(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivInputXML() override;

    // Evaluates the settings as preprocessor-time values and loads the file.
    void AfterDeclaredCreation() override;
    bool MomentHook(EvalMoment moment) override;
    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override;

    // Parses the file and builds "Contents"; every failure is fatal.
    void Load();
    // Maps the sibling list that starts at `first` into `target`; `parentPath` is the XPath
    // expression of the list's parent (computed when not given).
    void BuildFolders(_xmlNode* first, KivFolder* target, int depth, const std::string* parentPath = nullptr);
    // A new value `name` (made a legal identifier) in `target`: an integer or real vector when
    // the text is a list of numbers, else a string.
    KivValue* CreateValue(const std::string& text, const std::string& name, KivFolder* target);
    // The number count of a text that is a list of numbers separated by white space or
    // `separator` (leading and trailing white space ignored); 0 for any other text. `integers`
    // tells whether every number is a 32-bit integer.
    static int ParseNumbers(const std::string& text, const std::string& separator, bool& integers);
    // The XPath expression that selects the node (an element, a text or an attribute) from the
    // document by the child axis and local names.
    static std::string NodeXPath(const _xmlNode* node);
    // True when the pattern holds exactly one conversion, an integer one ("%d", "_%03d"), beside
    // literal "%%" and text.
    static bool IsValidIndexingPattern(const std::string& pattern);
    void CheckIndexingPattern();
    void CheckContentNode(const _xmlNode* node);

    // "Reread XML file", "Save as Kivlang" and "Save as XML" after the folder's own operations.
    AClassOperations* GetClassOperations() override;
    // Reads the file again into the values the load created; the tree of the file must still
    // hold every registered node, and each value keeps its type and size.
    void RereadXmlFile(const ACollectedStr& name, const IADataList* arguments, void* context);
    // Writes "Contents" as model text into a ".kiv" file (argument 0, or asked from the user).
    void SaveAsKivlang(const ACollectedStr& name, const IADataList* arguments, void* context);
    // Writes the current values into the loaded document and saves it as an ".xml" file.
    void SaveAsXml(const ACollectedStr& name, const IADataList* arguments, void* context);
    // Stores a text read from the file into an existing value of the load.
    void RereadValue(const std::string& text, KivValue* value);
    // Writes every registered value into the loaded document.
    void UpdateDocument();
    // The text of a value in the file: numbers as the shortest text that reads back exactly,
    // separated by "NumberSeparationPattern" (a blank when it is empty); a string's first element.
    std::string ValueToText(const KivValue* value) const;

    KivFolder* GetContents() const { return m_contents; }
    _xmlDoc* GetDocument() const { return m_document; }
    EvalMoment GetLoadMoment() const { return m_loadMoment; }
    const std::map<std::string, KivValue*>& GetContentRegistry() const { return m_contentRegistry; }
    const std::map<std::string, KivValue*>& GetAttributeRegistry() const { return m_attributeRegistry; }

private:
    std::string Setting(const KivStringVar* value) const;
    std::string IndexSuffix(int index) const;
    void ReleaseDocument();
    // The target of a save: argument 0 or the user's choice, ending in `extension`; empty when
    // the save was cancelled.
    std::string SaveTarget(const IADataList* arguments, void* context, const char* extension,
                           const char* title, const char* filter);

    KivFileVar* m_transformXSL;
    KivFileVar* m_temporaryFile;
    KivFileVar* m_validationXSL;
    KivStringVar* m_attributeFolderName;
    KivStringVar* m_contentVariableName;
    KivStringVar* m_numberSeparation;
    KivStringVar* m_indexingPattern;
    KivFolder* m_contents = nullptr;
    _xmlDoc* m_document = nullptr;
    EvalMoment m_loadMoment = EvalMoment::SysConst;
    std::map<std::string, KivValue*> m_contentRegistry;
    std::map<std::string, KivValue*> m_attributeRegistry;
};
