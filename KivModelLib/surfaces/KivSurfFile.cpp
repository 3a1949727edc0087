/*
 * Turns the file names of a model into loaded triangle meshes, converting STL files to KIVSURF and
 * older KIVSURF files to the current format on the way. Work runs in two stages: resolving picks
 * the files for each entry and records in flags what has to be converted, then loading acts on
 * those flags. The per-entry vectors run in parallel under one index, so they are resized
 * together. Resolving has to come before loading, and it may run repeatedly without dropping
 * loaded meshes while the number of entries stays the same. Failures are reported and thrown.
 */
#include "KivModelLib/surfaces/KivSurfFile.h"

#include "Kivlang/FileMessages.h"
#include "RUzod/geometry/KivSurfFile.h"
#include "RUzod/geometry/StlScanning.h"
#include "core/LogStream.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

namespace {

// Set once the deprecated-format warning has been given for the surface files of a model.
bool gDeprecatedSurfFormatWarned = false;

// The KIVSURF extensions by index: 0 the older format, 1 the current one.
constexpr std::array<std::u16string_view, 2> kSurfExtensions = {u".kivsurf", u".kivsurf3"};
// An index into kSurfExtensions, not a version number stored in a file.
constexpr int kCurrentFormat = 1;

// Folds A to Z alone and leaves other characters as they are, so the result does not depend on the
// locale.
char16_t LowerAscii(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// "Femur.STL" matches ".stl". The length test comes first because the subtraction below would wrap
// around for a name shorter than the extension.
bool EndsWithIgnoringCase(std::u16string_view name, std::u16string_view extension) {
    if (name.size() < extension.size())
        return false;
    const std::u16string_view tail = name.substr(name.size() - extension.size());
    for (std::size_t k = 0; k < tail.size(); ++k)
        if (LowerAscii(tail[k]) != LowerAscii(extension[k]))
            return false;
    return true;
}

// An existing entry of any kind; a name the system rejects counts as absent.
bool Exists(const std::u16string& name) {
    std::error_code error;
    const bool exists = std::filesystem::exists(RUzod::SurfaceFilePath(name), error);
    return exists && !error;
}

// Gives an empty optional instead of throwing, which leaves it to the caller to choose the
// message.
std::optional<std::filesystem::file_time_type> ModificationTime(const std::u16string& name) {
    std::error_code error;
    const auto time = std::filesystem::last_write_time(RUzod::SurfaceFilePath(name), error);
    if (error)
        return std::nullopt;
    return time;
}

std::string Narrow(const std::u16string& name) {
    return RUzod::SurfaceFilePath(name).string();
}

// Whether the KIVSURF file was converted from the STL file as it is now: its recorded source
// stamp is the STL file's. A file without a stamp (written by an older version or by hand) is
// never taken for a conversion of the STL file.
bool ConvertedFrom(const std::u16string& surfName, const std::u16string& stlName) {
    // The comparison uses the stamp stored in the KIVSURF file, not the two files' modification
    // times against each other.
    const std::optional<RUzod::SurfaceSourceStamp> recorded =
        RUzod::CKivSurfFile_Implementation::ReadSourceStamp(surfName);
    if (!recorded)
        return false;
    // If the STL file's stamp cannot be had, the answer is no, and the caller converts again
    // instead of using a possibly outdated file.
    const std::optional<RUzod::SurfaceSourceStamp> current = RUzod::FileSourceStamp(stlName);
    return current && *current == *recorded;
}

} // namespace

KivSurfFile::KivSurfFile(KivFolder* owner, const ACollectedStr& name, MemberSpec spec,
                         const std::int32_t* sizes)
    : KivFile(owner, name, std::move(spec), sizes) {
    // The flag is shared by all surface file objects, so making a new one allows the
    // deprecated-format warning to be given once more.
    gDeprecatedSurfFormatWarned = false;
}

KivSurfFile::~KivSurfFile() = default;

// The object keeps ownership. The result is null for an index out of range and for an entry that
// is not loaded, and the pointer ends with the next reset of that entry.
RUzod::CKivSurfFile_Implementation* KivSurfFile::GetMesh(int i) const {
    return i >= 0 && i < GetMeshCount() ? m_meshes[static_cast<std::size_t>(i)].get() : nullptr;
}

// Reports first and then always throws, so code after a call to it can rely on the condition it
// checked.
void KivSurfFile::Fail(const std::string& text) const {
    const AErrorInFile error(static_cast<const KivValue*>(this), text.c_str(), std::nullopt, false);
    error.Report(__FILE__, __LINE__);
    throw error;
}

// The STL name is empty for an entry first given with a KIVSURF extension, and then the KIVSURF
// name is the answer. An index out of range throws through at().
std::u16string KivSurfFile::GetSourceFileName(int i) const {
    const std::u16string& stl = m_stlFileNames.at(static_cast<std::size_t>(i));
    return !stl.empty() && Exists(stl) ? stl : m_surfFileNames.at(static_cast<std::size_t>(i));
}

void KivSurfFile::FailEntry(int i, const std::string& text) {
    // A failed entry stays unloaded, so that the next load tries its files again.
    m_meshes[static_cast<std::size_t>(i)].reset();
    Fail(text);
}

void KivSurfFile::Update() {
    KivFile::Update();
    ResolveNames();
}

void KivSurfFile::ResolveNames() {
    const int n = Data().GetCount();
    // A changed count invalidates every entry, not just the added ones, because entries may have
    // moved to other indices. ResolveEntry then drops their meshes.
    if (n != m_resolvedCount)
        m_namesResolved = false;
    const auto size = static_cast<std::size_t>(n);
    m_meshes.resize(size);
    m_stlFileNames.resize(size);
    m_surfFileNames.resize(size);
    m_newSurfFileNames.resize(size);
    m_convertFromStl.resize(size, false);
    m_upgradeFormat.resize(size, false);
    for (int i = 0; i < n; ++i)
        ResolveEntry(i);
    // Set after the loop on purpose: when an entry throws during a first resolve, the flag stays
    // false and the next call starts all entries afresh.
    m_namesResolved = true;
    m_resolvedCount = n;
}

void KivSurfFile::ResolveEntry(int i) {
    const auto e = static_cast<std::size_t>(i);
    // Meshes and flags are cleared only while the names count as unresolved. Later updates pass
    // through here with loaded meshes, which have to survive.
    if (!m_namesResolved) {
        m_meshes[e].reset();
        m_convertFromStl[e] = false;
        m_upgradeFormat[e] = false;
    }
    const std::u16string name = Data().GetFileNameW(i);

    // A name with a KIVSURF extension is taken literally: no STL file is looked for and no
    // conversion is planned.
    if (EndsWithIgnoringCase(name, kSurfExtensions[0]) || EndsWithIgnoringCase(name, kSurfExtensions[1])) {
        if (!Exists(name))
            Fail("KIVSURF file is not found.\n");
        m_surfFileNames[e] = name;
        // An entry given without extension may have been renamed to ".kivsurf" at the end of this
        // method, and it comes through this branch at the next update. Its upgrade flag is still
        // set then, which keeps the user from being warned about a name they did not write.
        if (!gDeprecatedSurfFormatWarned && !EndsWithIgnoringCase(name, kSurfExtensions[kCurrentFormat]) &&
            !m_upgradeFormat[e]) {
            AWarningInFile_DeprecatedFormat(
                this, ".kivsurf",
                "The version of this kivsurf file is not the newest version. The "
                "kivsurf file can be updated to the newest version by specifying the "
                "kivsurf file without a file extension")
                .Report(__FILE__, __LINE__);
            gDeprecatedSurfFormatWarned = true;
        }
        return;
    }

    // "femur.stl" and "femur" both give the base "femur", and from it "femur.stl" and
    // "femur.kivsurf3".
    const std::u16string base = EndsWithIgnoringCase(name, u".stl") ? name.substr(0, name.size() - 4) : name;
    m_stlFileNames[e] = base + u".stl";
    m_newSurfFileNames[e] = base + u".kivsurf3";
    m_upgradeFormat[e] = false;
    // Holds an index into kSurfExtensions, or -1 while no usable KIVSURF file is known.
    int found = -1;
    if (Exists(m_stlFileNames[e])) {
        // The STL file is the source: its converted file is used only while it was converted from
        // the STL file as it is now, else the STL file is converted again.
        m_surfFileNames[e] = m_newSurfFileNames[e];
        if (Exists(m_newSurfFileNames[e]) && ConvertedFrom(m_newSurfFileNames[e], m_stlFileNames[e]))
            found = kCurrentFormat;
        else
            m_convertFromStl[e] = true;
    } else {
        // Without it, the latest KIVSURF file beside its name; a tie goes to the current format.
        std::filesystem::file_time_type foundTime{};
        for (int x = kCurrentFormat; x >= 0; --x) {
            const std::u16string candidate =
                base + std::u16string(kSurfExtensions[static_cast<std::size_t>(x)]);
            if (!Exists(candidate))
                continue;
            const auto time = ModificationTime(candidate);
            if (!time)
                Fail("File-status information about the existing KIVSURF file could not obtained.\n");
            // The first candidate is taken whatever its time, since the initial foundTime is no
            // real file time. If "femur.kivsurf3" is from 10:00 and "femur.kivsurf" from 10:05,
            // the older format wins, and its upgrade later overwrites the ".kivsurf3" file.
            if (found < 0 || *time > foundTime) {
                found = x;
                foundTime = *time;
                m_surfFileNames[e] = candidate;
            }
        }
        if (found < 0)
            Fail("Neither STL nor KIVSURF file is found.\n");
        if (found != kCurrentFormat)
            m_upgradeFormat[e] = true;
    }

    // A name given without ".stl" gets the extension of the file chosen, so the data shows what is
    // used: "femur" becomes "femur.stl" when a conversion is due, else "femur.kivsurf3" or
    // "femur.kivsurf".
    if (!EndsWithIgnoringCase(name, u".stl")) {
        if (m_convertFromStl[e])
            Data().SetExtension(ACollectedStr::Collect("stl"), i);
        else if (found >= 0)
            Data().SetExtension(ACollectedStr::Collect(found == kCurrentFormat ? "kivsurf3" : "kivsurf"), i);
    }
}

// Update comes first because it sizes the vectors and picks the files. Entries already loaded are
// skipped, so a repeated call after a failure takes up only those still missing.
void KivSurfFile::DoLoadPostProcess() {
    Update();
    for (int i = 0; i < GetMeshCount(); ++i)
        if (m_meshes[static_cast<std::size_t>(i)] == nullptr)
            LoadEntry(i);
}

// Runs in the order convert, load, check, upgrade. Each failure goes through FailEntry, so an
// entry is left either fully loaded or null.
void KivSurfFile::LoadEntry(int i) {
    const auto e = static_cast<std::size_t>(i);
    // When an STL file is to be converted, m_surfFileNames holds the same name as
    // m_newSurfFileNames, so the mesh is bound to the file about to be written.
    m_meshes[e] = std::make_unique<RUzod::CKivSurfFile_Implementation>(m_surfFileNames[e]);
    RUzod::CKivSurfFile_Implementation& mesh = *m_meshes[e];
    if (m_convertFromStl[e]) {
        LogStream(LogTargets::Kivlang.AtLevel(LogInfo))
            << "Converting STL file '" << Narrow(m_stlFileNames[e]) << "' to KIVSURF file '"
            << Narrow(m_newSurfFileNames[e]) << "' \n";
        // Nothing is written from a file that could not be read whole.
        if (!mesh.LoadSTL(m_stlFileNames[e]))
            FailEntry(i, "Error while reading STL file '" + Narrow(m_stlFileNames[e]) +
                             "': " + mesh.GetLoadFailure() + ".");
        if (!mesh.SaveKivSurf(&m_newSurfFileNames[e]))
            FailEntry(i, "Error while saving KIVSURF file. File '" + Narrow(m_newSurfFileNames[e]) + "'.");
    }
    // This also runs right after a conversion, so a file that was written but cannot be read back
    // is noticed at once.
    if (!mesh.LoadKivSurf()) {
        // The version only selects the message: 1 to 3 are known formats whose content failed to
        // load, and other values are reported as unsupported.
        const int status = mesh.GetFormatVersion();
        FailEntry(i, (status >= 1 && status <= 3
                          ? "Error while loading KIVSURF file."
                          : "Error while loading KIVSURF file, unsupported format in KIVSURF file.") +
                         std::string(" File '") + Narrow(m_surfFileNames[e]) + "': " + mesh.GetLoadFailure() +
                         ".");
    }
    // Users of a loaded mesh can therefore count on at least one triangle.
    if (mesh.GetNumTriangles() == 0)
        FailEntry(i, "Error while loading KIVSURF file. File '" + Narrow(m_surfFileNames[e]) +
                         "': it holds no triangles.");
    // The upgrade waits until the old file has been loaded and checked, so a bad file is not
    // carried over into the new format. The old file is left in place.
    if (m_upgradeFormat[e]) {
        LogStream(LogTargets::Kivlang.AtLevel(LogInfo))
            << "Converting KIVSURF file to newer format/extension. File '" << Narrow(m_surfFileNames[e])
            << "' to KIVSURF file '" << Narrow(m_newSurfFileNames[e]) << "' \n";
        if (!mesh.SaveKivSurf(&m_newSurfFileNames[e]))
            FailEntry(i, "Error while saving KIVSURF file. File '" + Narrow(m_newSurfFileNames[e]) + "'.");
    }
}

// Element 0 gets an empty name and base folder, so both are set before the model assigns a file.
// The array class below sets none.
KivSurfFileVar::KivSurfFileVar(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFixedShapeValue(owner, name, std::move(spec)) {
    Data().SetFileName(ACollectedStr::Empty(), 0);
    Data().SetBaseFolder(ACollectedStr::Empty(), 0);
}

KivSurfFileArray::KivSurfFileArray(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFixedShapeValue(owner, name, std::move(spec)) {}
