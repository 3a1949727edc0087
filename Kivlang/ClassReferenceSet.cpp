/*
 * Turns the class registry into a folder of XML documents. The registered classes are gathered
 * into one list, and for each a temporary object is made that writes its own reference into memory
 * before the text goes to disk. The index grows in memory alongside and is written last, once the
 * class documents it names are in place. A class whose object throws is reported and still listed,
 * whereas a failed file write ends the whole run with an exception.
 */
#include "Kivlang/ClassReferenceSet.h"

#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/ClassRefXml.h"
#include "Kivlang/KivObject.h"
#include "Kivlang/KivRuntimeClass.h"
#include "core/ACollectedStr.h"
#include "core/AUsrMsg.h"

#include <algorithm>
#include <exception>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace {

struct ListedClass {
    const KivRuntimeClass* descriptor;
    const char* kind;
};

// Every registered class with the name of the set it is registered in, ordered by name.
std::vector<ListedClass> RegisteredClasses() {
    const ALibraryRegistry& registry = ALibraryRegistry::Instance();
    std::vector<ListedClass> classes;
    for (const KivRuntimeClass* descriptor : registry.GetCreatableClasses())
        classes.push_back({descriptor, "Creatable"});
    for (const KivRuntimeClass* descriptor : registry.GetAbstractClasses())
        classes.push_back({descriptor, "Abstract"});
    for (const KivRuntimeClass* descriptor : registry.GetHiddenClasses())
        classes.push_back({descriptor, "Hidden"});
    // Sorting across the three sets makes the index independent of the order of registration.
    std::sort(classes.begin(), classes.end(), [](const ListedClass& a, const ListedClass& b) {
        return a.descriptor->GetClassName() < b.descriptor->GetClassName();
    });
    return classes;
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes what is still buffered, so the one check after it catches a failed open,
    // write or flush alike.
    out.close();
    if (!out)
        throw std::runtime_error("The class reference could not be written to " + path.string() + ".");
}

// The document of one class, written by an object of it as a model would declare it; empty when
// the class has no factory.
std::string ClassDocument(const KivRuntimeClass& descriptor) {
    if (descriptor.GetScriptFactory() == nullptr && descriptor.GetInternalFactory() == nullptr)
        return {};
    const MemberSpec spec(InitDemand::Obligatory, EvalMoment::NotDefinedDemand, AccessLevel::Normal);
    std::unique_ptr<KivObject> object(
        descriptor.CreateInstance(nullptr, ACollectedStr::Collect(descriptor.GetClassName().c_str()), spec));
    // A null object counts like a missing factory: the class gets no document, and no problem is
    // reported.
    if (object == nullptr)
        return {};
    // Writing to memory first means that an exception halfway through leaves no partial file
    // behind.
    std::ostringstream out;
    object->WriteClassReference(out);
    object->WriteClassReferenceEnd(out);
    return out.str();
}

} // namespace

ClassReferenceSetReport WriteClassReferenceSet(const std::filesystem::path& folder) {
    std::error_code error;
    // A folder that already exists is no error here.
    std::filesystem::create_directories(folder, error);
    if (error)
        throw std::runtime_error("The class reference folder " + folder.string() +
                                 " could not be made: " + error.message() + ".");
    ClassReferenceSetReport report;
    std::ostringstream list;
    WriteClassRefLine(list, "<?xml version=\"1.0\" encoding=\"utf-8\" ?>");
    WriteClassRefLine(list, ClassRefTag("Classes", true, true));
    for (const ListedClass& listed : RegisteredClasses()) {
        const KivRuntimeClass& descriptor = *listed.descriptor;
        const std::string& name = descriptor.GetClassName();
        std::string document;
        // Only the making of the text is guarded: after a caught exception the document stays
        // empty and the loop goes on. With three classes of which one throws, the report ends with
        // 3 classes, 2 documents and 1 problem.
        try {
            document = ClassDocument(descriptor);
        } catch (const AUsrIO::AUsrMsg& message) {
            report.problems.push_back(name + ": " + ATex::ToString(message));
        } catch (const std::exception& problem) {
            report.problems.push_back(name + ": " + problem.what());
        }
        std::string file;
        if (!document.empty()) {
            file = name + ".xml";
            WriteFile(folder / file, document);
            ++report.documents;
        }
        const KivRuntimeClass* parent = descriptor.GetBaseClass();
        WriteClassRefOpen(list, "ClassEntry");
        WriteClassRefElement(list, "ClassName", name);
        // A class without a registered parent gets an empty element, so every entry has the same
        // five children.
        WriteClassRefElement(list, "ParentClass", parent != nullptr ? parent->GetClassName() : std::string());
        WriteClassRefElement(list, "ClassType", listed.kind);
        WriteClassRefElement(list, "Title", descriptor.GetDescription());
        WriteClassRefElement(list, "Document", file);
        WriteClassRefClose(list, "ClassEntry");
        ++report.classes;
    }
    WriteClassRefClose(list, "Classes");
    WriteFile(folder / "classes.xml", list.str());
    return report;
}
