#pragma once
// Data files (".kivdata.h5"): HDF5 files that hold a saved subtree of a model, as a rule an output
// folder with the outputs a study recorded. The root group of the file holds one top group named
// after the saved object; its attribute "FileType" names the layout ("Flat" or "Tree"); files of
// the older tree layout have a top group with exactly three attributes and no "FileType".
//
// CHDF_KivObject is the base of the layout classes: it collects the failure texts of one save or
// load (a save or load succeeds exactly when the text stays empty), counts progress, and makes the
// references that a load into a new folder met once every folder and value is in place.

#include "Kivlang/MemberSpec.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace H5 {
class H5File;
class H5Object;
} // namespace H5

class KivFolder;
class KivObject;
class KivOutputFolder;

// A reference met by a load into a new folder, made after the whole file was read.
struct PendingReference {
    std::string ParentCompleteName;
    std::string Name;
    std::string TargetCompleteName;
};

class CHDF_KivObject {
public:
    // `root`: the folder saved, the folder loaded into, or the folder that will own a new folder.
    explicit CHDF_KivObject(KivFolder* root) : m_root(root) {}
    CHDF_KivObject(const CHDF_KivObject&) = delete;
    CHDF_KivObject& operator=(const CHDF_KivObject&) = delete;
    virtual ~CHDF_KivObject() = default;

    // Writes the subtree below the root object into a new file (replacing one of that name).
    virtual bool Save(const std::string& fileName) = 0;
    // Reads a file into the existing objects below the root object.
    virtual bool Load(const std::string& fileName) = 0;
    // Reads a file into a new KivOutputFolder made in the root object; what the load makes gets
    // the evaluation moment.
    virtual bool LoadAsNewFolder(const std::string& fileName, EvalMoment moment) = 0;
    // True when the HDF5 library opens the file read-only.
    virtual bool IsValidFile(const std::string& fileName);
    // Counts one processed object and moves the progress display when the percentage grew.
    virtual void ProgressStep();

    // Makes the pending references below the new folder, in the order they were met. False when
    // a parent or a target is missing (each named in the error text); the others are still made.
    bool ResolvePendingReferences();

    // The failure and warning texts of the save or load, each ending with a line end.
    const std::string& GetErrorText() const { return m_errorText; }
    // The folder a load into a new folder made; null otherwise.
    KivOutputFolder* GetNewFolder() const { return m_newFolder; }

protected:
    // Writes a whole file for the save to `fileName`: `write` fills a new, empty HDF5 file that is
    // built in memory; its image then goes into a new file beside the target, which replaces the
    // target only when every byte was written (FileReplacement: a symbolic link's target is
    // replaced, the mode kept, a name that is no regular file refused). A full disk or any other
    // failure of the library or the file system leaves the target as it was and no new file
    // behind; the reason is added to the error text. False when the target was not replaced.
    bool SaveReplacing(const std::string& fileName, const std::function<void(H5::H5File& file)>& write);
    // Opens the progress display (when there is an engine) and closes it.
    static void BeginProgress(const char* text);
    static void EndProgress();

    std::string m_errorText;
    std::vector<PendingReference> m_pendingReferences;
    std::uint64_t m_totalObjectCount = 0;
    std::uint64_t m_processedCount = 0;
    std::int32_t m_lastPercentage = 0;
    KivFolder* m_root;
    KivOutputFolder* m_newFolder = nullptr;
};

// The layout of a data file: "Flat", "Tree", "TreeDeprecated", another "FileType" text, or an
// empty text when the file is not readable as a data file.
std::string DetectKivDataFileType(const std::string& fileName);

// Class tests by the registry's is-a test (by the C++ type for objects without a descriptor).
bool IsKivFloat(const KivObject* object);
bool IsKivInt(const KivObject* object);
bool IsKivRefObject(const KivObject* object);

// The percentage that the progress display shows after `processed` of `total` objects, when it
// grew beyond `lastShown`; -1 when the display stays as it is (no growth, or no total).
std::int32_t ProgressPercentageToShow(std::uint64_t processed, std::uint64_t total, std::int32_t lastShown);

// The number of objects of the subtree: the object, and for a folder everything below it.
std::uint64_t CountSubtreeObjects(const KivObject* object);

// The text of an object's string attribute `name` (fixed-length or variable-length). False with
// an empty text when the object has no such attribute; a failure to read it is described in
// `failure` (left alone otherwise).
bool ReadTextAttribute(const H5::H5Object& object, const std::string& name, std::string& text,
                       std::string& failure);

// Replaces the first occurrence of `storedRoot` in `text` with `currentRoot` when the two names
// differ and the stored one is not empty.
std::string Reroot(const std::string& text, const std::string& storedRoot, const std::string& currentRoot);

// The name of the object's class as the class registry knows it; empty when unknown.
std::string RegistryClassName(const KivObject* object);
