#pragma once
// AFileData: the data of a file value. Every file name of a model (a data file to read, an
// output file to write, a surface file) is an element that keeps the name the model gave
// together with what is derived from it: the folder a relative name is resolved against (the
// folder of the model file in which the name was written), an extension that replaces the
// name's own when the owner forces one, and the full path, the name relative to the base folder
// and the last path component. Readers and writers ask for the full path and open it.
//
// A name in URI form addresses a whole file through a scheme ("file:///data/x.xml") or a part
// of an XML document through an xpointer fragment ("data/x.xml#xpointer(/Model/Segment[1])").
// Such a name is given a temporary file that stands in for what it addresses: the first read
// fills it (with the selected XML nodes, or a copy of the file), and a writer that asks for it
// gets its output copied back into the document at the selected node, or over the file.
//
// A name is in URI form only when it has a scheme ("file://", "http://") or an xpointer
// fragment: a plain path may hold "#" and "//" ("/data#1/x.txt" is a file like any other).
//
// Texts are 8-bit (UTF-8); a numeric character reference ("&#35;") stands for its character when
// a file is opened, and its "#" never starts a fragment.

#include "Kivlang/Parser/AData.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

// One file name of a file value and everything derived from it.
struct TFileData {
    // The name group.
    ACollectedStr name;         // the name the model gave; for a URI, its temporary file
    ACollectedStr baseFolder;   // where a relative name is resolved; empty: the current folder
    ACollectedStr extension;    // empty, or the extension that replaces the name's own
    ACollectedStr fullPath;     // derived: the name resolved, with the forced extension
    ACollectedStr relativeName; // derived: the full path relative to the base folder
    ACollectedStr filePart;     // derived: the last component of the full path
    // Streams opened through the data's stream operations; copies of the element share them,
    // and the last holder closes them.
    std::shared_ptr<std::FILE> handle;
    std::shared_ptr<std::fstream> stream;
    // The URI group: empty unless the name is in URI form.
    ACollectedStr uri;                // the name as given
    ACollectedStr scheme;             // "file", "http", ...; empty when none
    ACollectedStr fragment;           // the text after "#"
    ACollectedStr sourceFilePart;     // the last component of the addressed file
    ACollectedStr sourceFullPath;     // the file that the URI addresses
    ACollectedStr sourceRelativeName; // that file relative to the base folder
    // The temporary file of the URI has been filled.
    bool resolved = false;
};

namespace kiv_detail {
template <> struct ADataTraits<TFileData> {
    static TFileData Zero() { return {}; }
    // The same file: equal full paths and equal URIs.
    static bool Equal(const TFileData& a, const TFileData& b) {
        return a.fullPath == b.fullPath && a.uri == b.uri;
    }
};
} // namespace kiv_detail

// The parts of a file name in URI form.
struct AFileUriParts {
    std::string path;          // the addressed path: after "scheme://" (and any further "/"), before "#"
    std::string fragment;      // the text after "#", kept when it has two characters or more
    std::string scheme;        // the text before "://", kept when it has two characters or more
    bool hasSeparator = false; // "://" occurs
    bool hasHash = false;      // a "#" outside a character reference occurs
};

// Splits a file name into scheme, path and fragment, one pass: "://" ends the scheme (and the
// slashes after it are skipped), the first "#" outside a character reference starts the
// fragment. Answers whether the name is in URI form: it has a scheme or an xpointer fragment.
bool ParseFileUri(std::string_view text, AFileUriParts& parts);

// Whether a fragment begins with "xpointer" in any letter case; `expression` receives the text
// between the first "(" after it and the last ")", and the answer is true only when that text
// is not empty.
bool GetXPointerExpression(std::string_view fragment, std::string& expression);

class AFileData : public ADataTemplate<TFileData, ADataFile> {
public:
    using ADataTemplate::ADataTemplate;

    TFileData* FileElements() override { return elements_.empty() ? nullptr : elements_.data(); }
    const TFileData* FileElements() const override { return elements_.empty() ? nullptr : elements_.data(); }
    // The relative name (for a URI: of its temporary file); with `quote`, as a string literal.
    void ElementToText(std::string& text, int i, const ANumberFormat* style, bool quote) const override;
    // Sets element i's name from the whole text and closes its file handle: 1.
    int ElementFromText(std::string_view text, int i) override;
    std::unique_ptr<AData> NewEmpty() const override { return std::make_unique<AFileData>(); }
    const char* GetTypeName() const override { return "KivFile"; }

    // --- Setting the parts of element i (outside the elements: nothing) ------------------------

    // Sets the name. A name in URI form gets its temporary file as name and its URI parts; any
    // other name clears them. The derived texts are recomputed, and a temporary file filled for
    // an earlier name is forgotten, so that the next read fills the new one.
    void SetFileName(const ACollectedStr& name, int i);
    // Stores the URI group of the text: the URI, its scheme and fragment, and the addressed file
    // (resolved against the base folder for the scheme "file" or none).
    void SetUri(const ACollectedStr& uri, int i);
    // Stores the forced extension; recomputes the derived texts when the name is not empty.
    void SetExtension(const ACollectedStr& extension, int i);
    // Stores the base folder; re-resolves the addressed file of a "file" URI and recomputes the
    // derived texts when the name is not empty.
    void SetBaseFolder(const ACollectedStr& folder, int i);

    // --- Reading element i ---------------------------------------------------------------------

    // The full path; a URI's temporary file is filled first when it has not been.
    const ACollectedStr& GetFileName(int i);
    std::u16string GetFileNameW(int i);
    const ACollectedStr& GetRelativeFileName(int i);
    // The addressed file of a URI, else the full path; nothing is filled.
    const ACollectedStr& GetSourceFileName(int i) const;
    const ACollectedStr& GetSourceFilePart(int i) const;
    const ACollectedStr& GetSourceRelativeName(int i) const;
    // The first text of the element's record: the URI when it has one, else the name; the
    // visible text of a link to the file.
    const ACollectedStr& GetFileRecord(int i) const;
    // Element i's name as a text in a file in `folder` writes it, so that it reads back as the
    // same file: the full path relative to the folder, or the URI with its addressed file
    // relative to the folder (a URI of another scheme as given). An empty folder gives the full
    // path.
    std::string GetNameSeenFrom(int i, std::string_view folder) const;
    // Whether element i's name is in URI form.
    bool HasUri(int i) const;
    bool IsResolved(int i) const;

    // --- Temporary files of names in URI form ----------------------------------------------------

    // The temporary file that stands in for a path and fragment: "<file part>_<digest>.tmp" in
    // the application's temporary folder, the digest being the RIPEMD-160 digest of the path and
    // the fragment. The same path and fragment always give the same file. Empty when the file
    // can be neither found nor made there.
    static std::string MakeTempFileName(std::string_view path, std::string_view fragment,
                                        std::string_view scheme);
    // Fills element i's temporary file from what its URI addresses (the XML nodes its xpointer
    // selects, else a copy of the file) and marks it resolved. Failures are reported as file
    // errors, and the element stays unresolved so that the next read tries again. Nothing for a
    // name that is not in URI form.
    void ResolveXPointer(int i);
    // Copies element i's temporary file back: into the document at the node its xpointer
    // selects, else over the addressed file. True when it was written; failures are reported.
    bool WriteBackXPointer(int i);

    // --- Streams of every element ---------------------------------------------------------------

    // Opens each element's full path with the stdio mode; a file that does not open leaves the
    // element without handle.
    void OpenAll(const char* mode);
    void CloseAll();
    // Gives each element a stream on its full path for reading (writing); a stream that does
    // not open stays in its failed state.
    void OpenReadStreams();
    void OpenWriteStreams();
    void DeleteStreams();

    // --- Assignments from expressions ----------------------------------------------------------

    // Takes the shape of the string data; element i gets string i as its name, resolved against
    // `baseFolder` (the folder of the model file in which the expression is written).
    void AssignFromStrings(const AData& strings, const ACollectedStr& baseFolder);
    // Takes the shape of the file data; element i gets the source element's name, base folder,
    // forced extension and URI, in that order.
    void AssignFromFiles(const AFileData& source);

private:
    // Recomputes full path, relative name and file part of an element.
    static void UpdateDerived(TFileData& element);
    static void StoreUriParts(TFileData& element, const ACollectedStr& uri, const AFileUriParts& parts);
};

// Whether a's full path, in lower case, sorts before b's; the set functions on file values order
// their elements with it, so names that differ only in letter case count as one.
bool FileNameLess(const TFileData& a, const TFileData& b);

// The file-system form of a file-name text: its numeric character references decoded (a text
// with a malformed reference is taken as written).
std::string FileSystemPathText(std::string_view text);
