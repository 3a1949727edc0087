/*
 * Holds file names as array elements and derives paths from them. Each setter stores one input
 * (name, URI, extension or base folder) and rebuilds what depends on it: UpdateDerived makes the
 * paths of the file to open, UpdateSource those of the file a URI addresses. A name that is a URI
 * is replaced by a temporary file's name, and GetFileName and GetRelativeFileName call
 * ResolveXPointer while the element is not marked resolved. The open methods use the full path as
 * it stands, so resolving has to come before them.
 */
#include "Kivlang/Parser/AFileData.h"

#include "Kivlang/KivlangAppDefaults.h"
#include "core/PathHelpers.h"
#include "core/Ripemd160.h"
#include "core/TextEncoding.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <locale>

namespace {

constexpr std::string_view kXPointer = "xpointer";

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The length of the numeric character reference ("&#" digits ";") at pos, 0 when none starts
// there.
size_t CharRefLength(std::string_view text, size_t pos) {
    // The shortest reference, "&#1;", takes four characters, so index pos + 3 must exist.
    if (pos + 3 >= text.size() || text[pos] != '&' || text[pos + 1] != '#')
        return 0;
    size_t end = pos + 2;
    while (end < text.size() && IsDigit(text[end]))
        ++end;
    // At least one decimal digit and the closing semicolon are required; "&#;" and "&#x23;" both
    // give 0.
    if (end == pos + 2 || end >= text.size() || text[end] != ';')
        return 0;
    return end + 1 - pos;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    // The casts matter: std::tolower is undefined for a negative char, which bytes above 127 can
    // be.
    for (size_t k = 0; k < a.size(); ++k)
        if (std::tolower(static_cast<unsigned char>(a[k])) != std::tolower(static_cast<unsigned char>(b[k])))
            return false;
    return true;
}

// A scheme under which the addressed path is a file name of this system.
bool IsFileScheme(const ACollectedStr& scheme) {
    return scheme.IsEmpty() || EqualsIgnoringCase(scheme.GetView(), "file");
}

const ACollectedStr& Intern(std::string_view text) {
    return ACollectedStr::Collect(text);
}

// An empty `uri` is what the getters test to tell a plain name from a URI, so this turns the
// element back into a plain one. Name, extension and base folder stay.
void ClearUriGroup(TFileData& element) {
    element.uri = ACollectedStr::Empty();
    element.scheme = ACollectedStr::Empty();
    element.fragment = ACollectedStr::Empty();
    element.sourceFilePart = ACollectedStr::Empty();
    element.sourceFullPath = ACollectedStr::Empty();
    element.sourceRelativeName = ACollectedStr::Empty();
}

// The addressed file of a URI element, resolved against its base folder for the scheme "file"
// (or none); the path as written for any other scheme.
void UpdateSource(TFileData& element, std::string_view path) {
    // Reads the element's scheme and base folder, so both must be current before the call.
    if (IsFileScheme(element.scheme)) {
        element.sourceFullPath = Intern(JoinPaths(element.baseFolder.GetView(), path));
        element.sourceRelativeName =
            Intern(MakeRelativePath(element.baseFolder.GetView(), element.sourceFullPath.GetView()));
    } else {
        element.sourceFullPath = Intern(path);
        element.sourceRelativeName = element.sourceFullPath;
    }
    element.sourceFilePart = Intern(GetPathFileName(element.sourceFullPath.GetView()));
}

} // namespace

bool ParseFileUri(std::string_view text, AFileUriParts& parts) {
    parts = {};
    size_t colon = std::string_view::npos;
    size_t pathStart = 0;
    size_t hash = std::string_view::npos;
    size_t pos = 0;
    while (pos < text.size()) {
        // "://" counts only before the fragment: an xpointer expression may quote a URL.
        if (!parts.hasSeparator && !parts.hasHash && text.size() - pos >= 3 &&
            text.compare(pos, 3, "://") == 0) {
            parts.hasSeparator = true;
            colon = pos;
            size_t next = pos + 3;
            // "file:///data/x.xml" addresses "/data/x.xml": further slashes keep one root.
            if (next < text.size() && text[next] == '/') {
                while (next + 1 < text.size() && text[next + 1] == '/')
                    ++next;
            }
            pathStart = next;
            pos = next;
            continue;
        }
        // A reference is skipped whole, so the '#' inside "&#35;" does not start a fragment.
        if (const size_t reference = CharRefLength(text, pos); reference != 0) {
            pos += reference;
            continue;
        }
        if (!parts.hasHash && text[pos] == '#') {
            parts.hasHash = true;
            hash = pos;
        }
        ++pos;
    }
    // At least two characters must precede "://", so a single letter, as in a drive name, is not
    // taken for a scheme.
    if (colon != std::string_view::npos && colon >= 2)
        parts.scheme = std::string(text.substr(0, colon));
    // A fragment shorter than two characters is dropped, yet the path still ends at the '#'.
    if (hash != std::string_view::npos && text.size() - (hash + 1) >= 2)
        parts.fragment = std::string(text.substr(hash + 1));
    const size_t pathEnd = hash != std::string_view::npos ? hash : text.size();
    if (pathEnd > pathStart)
        parts.path = std::string(text.substr(pathStart, pathEnd - pathStart));
    const bool xpointer = parts.fragment.size() >= kXPointer.size() &&
                          EqualsIgnoringCase(parts.fragment.substr(0, kXPointer.size()), kXPointer);
    return !parts.scheme.empty() || xpointer;
}

bool GetXPointerExpression(std::string_view fragment, std::string& expression) {
    expression.clear();
    if (fragment.size() < kXPointer.size() ||
        !EqualsIgnoringCase(fragment.substr(0, kXPointer.size()), kXPointer))
        return false;
    const size_t open = fragment.find('(', kXPointer.size());
    // Searching from the end keeps nested parentheses: "xpointer(id('a'))" gives "id('a')". Empty
    // parentheses fail the test below.
    const size_t close = fragment.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close <= open + 1)
        return false;
    expression = std::string(fragment.substr(open + 1, close - open - 1));
    return true;
}

// Names are stored with their character references and decoded only when handed to the system.
// Text that cannot be decoded is used unchanged.
std::string FileSystemPathText(std::string_view text) {
    if (text.find("&#") == std::string_view::npos)
        return std::string(text);
    std::optional<std::string> decoded = DecodeCharRefs(text);
    return decoded ? *decoded : std::string(text);
}

// Compares lowercased copies of the full paths under the global locale. Paths differing only in
// case are equivalent: neither is less than the other.
bool FileNameLess(const TFileData& a, const TFileData& b) {
    const auto& facet = std::use_facet<std::ctype<char>>(std::locale());
    std::string left(a.fullPath.GetView());
    std::string right(b.fullPath.GetView());
    facet.tolower(left.data(), left.data() + left.size());
    facet.tolower(right.data(), right.data() + right.size());
    return left < right;
}

// --- AFileData -------------------------------------------------------------------------------

void AFileData::ElementToText(std::string& text, int i, const ANumberFormat*, bool quote) const {
    if (!InRange(i)) {
        text.clear();
        return;
    }
    // Shows the stored relative name without resolving, so a URI element gives its temporary
    // file's name here.
    const std::string_view relative = elements_[static_cast<size_t>(i)].relativeName.GetView();
    text = quote ? QuoteStringLiteral(relative) : std::string(relative);
}

int AFileData::ElementFromText(std::string_view text, int i) {
    if (!InRange(i))
        return 0;
    SetFileName(Intern(text), i);
    // The open handle belongs to the former file and must not survive the new name.
    elements_[static_cast<size_t>(i)].handle.reset();
    return 1;
}

// The full path comes first because the other two are cut from it. `name` itself keeps its own
// extension, so a later SetExtension starts again from the name as stored.
void AFileData::UpdateDerived(TFileData& element) {
    element.fullPath = Intern(ReplaceExtension(
        JoinPaths(element.baseFolder.GetView(), element.name.GetView()), element.extension.GetView()));
    element.relativeName = Intern(MakeRelativePath(element.baseFolder.GetView(), element.fullPath.GetView()));
    element.filePart = Intern(GetPathFileName(element.fullPath.GetView()));
}

void AFileData::StoreUriParts(TFileData& element, const ACollectedStr& uri, const AFileUriParts& parts) {
    element.uri = uri;
    element.scheme = Intern(parts.scheme);
    element.fragment = Intern(parts.fragment);
    // Has to come after the scheme is stored, which decides whether the path is resolved against
    // the base folder.
    UpdateSource(element, parts.path);
}

void AFileData::SetFileName(const ACollectedStr& name, int i) {
    if (!InRange(i))
        return;
    TFileData& element = elements_[static_cast<size_t>(i)];
    AFileUriParts parts;
    if (ParseFileUri(name.GetView(), parts)) {
        // The temporary name depends on path and fragment, and it is empty if no temporary file
        // can be made. The URI's own text survives in `uri`.
        const std::string temporary = MakeTempFileName(parts.path, parts.fragment, parts.scheme);
        StoreUriParts(element, name, parts);
        element.name = Intern(temporary);
    } else {
        ClearUriGroup(element);
        element.name = name;
    }
    // A temporary file filled for the previous name does not stand in for this one.
    element.resolved = false;
    UpdateDerived(element);
}

void AFileData::SetUri(const ACollectedStr& uri, int i) {
    if (!InRange(i))
        return;
    TFileData& element = elements_[static_cast<size_t>(i)];
    AFileUriParts parts;
    // Unlike SetFileName, this leaves the name and its derived paths alone; empty text or text
    // that is no URI just clears the URI fields.
    if (uri.IsEmpty() || !ParseFileUri(uri.GetView(), parts)) {
        ClearUriGroup(element);
        return;
    }
    StoreUriParts(element, uri, parts);
}

void AFileData::SetExtension(const ACollectedStr& extension, int i) {
    if (!InRange(i))
        return;
    TFileData& element = elements_[static_cast<size_t>(i)];
    element.extension = extension;
    // Without a name there is nothing to derive; the stored extension takes effect when
    // SetFileName runs.
    if (!element.name.IsEmpty())
        UpdateDerived(element);
}

void AFileData::SetBaseFolder(const ACollectedStr& folder, int i) {
    if (!InRange(i))
        return;
    TFileData& element = elements_[static_cast<size_t>(i)];
    element.baseFolder = folder;
    // The path part is not stored, so it is parsed again from the URI. Other schemes do not depend
    // on the base folder.
    if (!element.uri.IsEmpty() && IsFileScheme(element.scheme)) {
        AFileUriParts parts;
        ParseFileUri(element.uri.GetView(), parts);
        UpdateSource(element, parts.path);
    }
    if (!element.name.IsEmpty())
        UpdateDerived(element);
}

const ACollectedStr& AFileData::GetFileName(int i) {
    if (!InRange(i))
        return ACollectedStr::Empty();
    // ResolveXPointer is called again on each request until the element is marked resolved.
    // SetFileName clears that mark.
    if (!elements_[static_cast<size_t>(i)].resolved)
        ResolveXPointer(i);
    return elements_[static_cast<size_t>(i)].fullPath;
}

std::u16string AFileData::GetFileNameW(int i) {
    const ACollectedStr& path = GetFileName(i);
    std::optional<std::u16string> wide = AnsiToWideDecoded(path.GetView());
    // Text that the first conversion cannot handle is read as UTF-8 instead.
    return wide ? *wide : Utf8ToWide(path.GetView());
}

const ACollectedStr& AFileData::GetRelativeFileName(int i) {
    if (!InRange(i))
        return ACollectedStr::Empty();
    if (!elements_[static_cast<size_t>(i)].resolved)
        ResolveXPointer(i);
    return elements_[static_cast<size_t>(i)].relativeName;
}

const ACollectedStr& AFileData::GetSourceFileName(int i) const {
    if (!InRange(i))
        return ACollectedStr::Empty();
    const TFileData& element = elements_[static_cast<size_t>(i)];
    // For a URI element this is the addressed file, not the temporary one that GetFileName
    // returns; nothing is resolved here.
    return element.uri.IsEmpty() ? element.fullPath : element.sourceFullPath;
}

const ACollectedStr& AFileData::GetSourceFilePart(int i) const {
    if (!InRange(i))
        return ACollectedStr::Empty();
    const TFileData& element = elements_[static_cast<size_t>(i)];
    return element.uri.IsEmpty() ? element.filePart : element.sourceFilePart;
}

const ACollectedStr& AFileData::GetSourceRelativeName(int i) const {
    if (!InRange(i))
        return ACollectedStr::Empty();
    const TFileData& element = elements_[static_cast<size_t>(i)];
    return element.uri.IsEmpty() ? element.relativeName : element.sourceRelativeName;
}

const ACollectedStr& AFileData::GetFileRecord(int i) const {
    if (!InRange(i))
        return ACollectedStr::Empty();
    const TFileData& element = elements_[static_cast<size_t>(i)];
    // Gives the text that SetFileName would need to rebuild the element: the URI if there is one,
    // otherwise the name.
    return element.uri.IsEmpty() ? element.name : element.uri;
}

std::string AFileData::GetNameSeenFrom(int i, std::string_view folder) const {
    if (!InRange(i))
        return {};
    const TFileData& element = elements_[static_cast<size_t>(i)];
    if (element.uri.IsEmpty())
        return MakeRelativePath(folder, element.fullPath.GetView());
    // Only file paths can be made relative to a folder; a URI of another scheme is returned whole.
    if (!IsFileScheme(element.scheme))
        return std::string(element.uri.GetView());
    std::string name =
        element.scheme.IsEmpty() ? std::string() : std::string(element.scheme.GetView()) + "://";
    name += MakeRelativePath(folder, element.sourceFullPath.GetView());
    if (!element.fragment.IsEmpty())
        name += "#" + std::string(element.fragment.GetView());
    return name;
}

bool AFileData::HasUri(int i) const {
    return InRange(i) && !elements_[static_cast<size_t>(i)].uri.IsEmpty();
}

bool AFileData::IsResolved(int i) const {
    return InRange(i) && elements_[static_cast<size_t>(i)].resolved;
}

std::string AFileData::MakeTempFileName(std::string_view path, std::string_view fragment, std::string_view) {
    const std::string folder = KivlangAppDefaults::GetTemporaryFolder();
    if (folder.empty())
        return {};
    std::string source(path);
    // The fragment enters the hash, so two expressions into one file get different temporary
    // files, while the same pair finds its earlier file again.
    source += fragment;
    const std::string fileName = GetPathFileName(path) + "_" + Ripemd160Hex(source) + ".tmp";
    const std::string fullName = JoinPaths(folder, fileName);
    const std::string onDisk = FileSystemPathText(fullName);
    // A file that can be read is accepted as it is, with its contents kept.
    if (std::FILE* existing = std::fopen(onDisk.c_str(), "r")) {
        std::fclose(existing);
        return fullName;
    }
    // A trial run: the file is created to see that the folder accepts it and removed at once, so
    // the returned name need not exist on disk yet.
    if (std::FILE* made = std::fopen(onDisk.c_str(), "a+")) {
        std::fclose(made);
        std::remove(onDisk.c_str());
        return fullName;
    }
    return {};
}

// --- Streams ---------------------------------------------------------------------------------

void AFileData::OpenAll(const char* mode) {
    for (TFileData& element : elements_) {
        std::FILE* file = std::fopen(FileSystemPathText(element.fullPath.GetView()).c_str(), mode);
        // The null test is needed because a shared_ptr built from a null pointer with a deleter
        // would still call fclose on it. A file that fails to open leaves an empty handle and no
        // report.
        element.handle = file != nullptr ? std::shared_ptr<std::FILE>(file, &std::fclose) : nullptr;
    }
}

void AFileData::CloseAll() {
    for (TFileData& element : elements_)
        element.handle.reset();
}

void AFileData::OpenReadStreams() {
    // A failed open still leaves a stream object, in its failed state, so callers must test the
    // stream and not just the pointer.
    for (TFileData& element : elements_)
        element.stream = std::make_shared<std::fstream>(FileSystemPathText(element.fullPath.GetView()),
                                                        std::ios::in | std::ios::binary);
}

void AFileData::OpenWriteStreams() {
    // Opening with `out` alone creates a missing file and empties an existing one.
    for (TFileData& element : elements_)
        element.stream = std::make_shared<std::fstream>(FileSystemPathText(element.fullPath.GetView()),
                                                        std::ios::out | std::ios::binary);
}

void AFileData::DeleteStreams() {
    // The stream is flushed and closed once its last owner lets go; a copy of the pointer held
    // elsewhere keeps it open.
    for (TFileData& element : elements_)
        element.stream.reset();
}

// --- Assignments -----------------------------------------------------------------------------

void AFileData::AssignFromStrings(const AData& strings, const ACollectedStr& baseFolder) {
    SetDimensions(strings.GetDimensions()->SizeList());
    // The cast requires string data; elements of another type would be misread.
    const auto* texts = static_cast<const ACollectedStr*>(strings.Elements());
    for (int i = 0; i < GetCount(); ++i) {
        SetFileName(texts[i], i);
        // Setting the folder after the name derives the paths a second time, now against the right
        // folder.
        SetBaseFolder(baseFolder, i);
    }
}

void AFileData::AssignFromFiles(const AFileData& source) {
    SetDimensions(source.GetDimensions()->SizeList());
    for (int i = 0; i < GetCount(); ++i) {
        const TFileData& from = source[i];
        // For a URI element this is the temporary name, and the call clears the URI fields. SetUri
        // therefore has to come last to restore them. The copy starts unresolved, and handles and
        // streams are not taken over.
        SetFileName(from.name, i);
        SetBaseFolder(from.baseFolder, i);
        SetExtension(from.extension, i);
        SetUri(from.uri, i);
    }
}
