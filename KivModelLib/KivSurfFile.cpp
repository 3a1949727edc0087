/*
 * Turns the file names of a surface variable into loaded triangle meshes, converting STL files and
 * older KIVSURF files on the way. ResolveNames decides for each entry which file to read and
 * whether to convert or upgrade it; LoadEntry acts on those decisions, so DoLoadPostProcess calls
 * Update first. The decisions sit in vectors parallel to the file names, one element per entry,
 * and outlive a single pass. Fail reports and throws, which ends the work at the entry concerned.
 */
#include "KivModelLib/KivSurfFile.h"

#include "Kivlang/FileMessages.h"
#include "RUzod/KivSurfFile.h"
#include "RUzod/StlScanning.h"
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
// Also the highest index of kSurfExtensions: the search in ResolveEntry counts down from it to 0.
constexpr int kCurrentFormat = 1;

// Folds A to Z only, so the result does not depend on the locale; other letters have to match
// exactly.
char16_t LowerAscii(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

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

// Empty when the time cannot be read; ResolveEntry then fails instead of guessing which file is
// newer.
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

// Whether the STL file and the KIVSURF file hold the same triangles, corner by corner, within
// 1e-5 in every coordinate.
bool SameSurface(const std::u16string& stlName, const std::u16string& surfName) {
    std::pair<std::uint32_t, bool> count;
    std::vector<double> corners;
    std::vector<double> normals;
    if (!RUzod::ReadStlFacets(stlName, count, corners, normals))
        return false;
    RUzod::CKivSurfFile_Implementation surf(surfName);
    if (!surf.LoadKivSurf())
        return false;
    const int nT = surf.GetNumTriangles();
    // Three corners of three coordinates make 9 values per triangle, so 12 triangles need 108. The
    // equality also keeps the loops below inside `corners`.
    if (static_cast<std::size_t>(nT) * 9 != corners.size())
        return false;
    const std::int32_t* triangles = surf.GetTriangles();
    const double* vertices = surf.GetVertices();
    // Corners are compared in file order, so the same triangles listed in another order count as a
    // different surface. The negated comparison makes a NaN coordinate a difference too.
    for (int t = 0; t < nT; ++t)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k)
                if (!(std::fabs(corners[9 * t + 3 * c + k] - vertices[3 * triangles[3 * t + c] + k]) <= 1e-5))
                    return false;
    return true;
}

} // namespace

KivSurfFile::KivSurfFile(KivFolder* owner, const ACollectedStr& name, MemberSpec spec,
                         const std::int32_t* sizes)
    : KivFile(owner, name, std::move(spec), sizes) {
    // The flag is shared by all surface files, so constructing any of them lets the warning appear
    // once more.
    gDeprecatedSurfFormatWarned = false;
}

KivSurfFile::~KivSurfFile() = default;

RUzod::CKivSurfFile_Implementation* KivSurfFile::GetMesh(int i) const {
    return i >= 0 && i < GetMeshCount() ? m_meshes[static_cast<std::size_t>(i)].get() : nullptr;
}

// Does not return. Callers depend on that: ResolveEntry dereferences its optional times right
// after the check that calls this.
void KivSurfFile::Fail(const char* text) const {
    const AErrorInFile error(static_cast<const KivValue*>(this), text, std::nullopt, false);
    error.Report(__FILE__, __LINE__);
    throw error;
}

void KivSurfFile::Update() {
    KivFile::Update();
    ResolveNames();
}

void KivSurfFile::ResolveNames() {
    const int n = Data().GetCount();
    // The decisions are kept by index, so a changed number of entries discards all of them, along
    // with the loaded meshes.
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
    m_namesResolved = true;
    m_resolvedCount = n;
}

void KivSurfFile::ResolveEntry(int i) {
    const auto e = static_cast<std::size_t>(i);
    // Later passes keep the mesh and the flags, because the first pass may have given the entry an
    // extension and the name alone no longer tells what was decided.
    if (!m_namesResolved) {
        m_meshes[e].reset();
        m_convertFromStl[e] = false;
        m_upgradeFormat[e] = false;
    }
    const std::u16string name = Data().GetFileNameW(i);

    // A name with a KIVSURF extension is taken literally: the file must exist, and no STL file or
    // other format is looked for beside it.
    if (EndsWithIgnoringCase(name, kSurfExtensions[0]) || EndsWithIgnoringCase(name, kSurfExtensions[1])) {
        if (!Exists(name))
            Fail("KIVSURF file is not found.\n");
        m_surfFileNames[e] = name;
        // An earlier pass may have completed "bone" to "bone.kivsurf" and marked it for upgrading;
        // the flag is still set then, and the advice to leave out the extension would be
        // pointless.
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

    // "bone" and "bone.stl" both give the base "bone", so either spelling leads to the same
    // candidates.
    const std::u16string base = EndsWithIgnoringCase(name, u".stl") ? name.substr(0, name.size() - 4) : name;
    m_stlFileNames[e] = base + u".stl";
    m_newSurfFileNames[e] = base + u".kivsurf3";
    const bool stlExists = Exists(m_stlFileNames[e]);

    // The latest KIVSURF file beside the STL name; a tie goes to the current format.
    int found = -1;
    std::filesystem::file_time_type foundTime{};
    for (int x = kCurrentFormat; x >= 0; --x) {
        const std::u16string candidate = base + std::u16string(kSurfExtensions[static_cast<std::size_t>(x)]);
        if (!Exists(candidate))
            continue;
        const auto time = ModificationTime(candidate);
        if (!time)
            Fail("File-status information about the existing KIVSURF file could not obtained.\n");
        // The older format replaces the current one only when it is strictly newer: bone.kivsurf
        // from 10:05 wins over bone.kivsurf3 from 10:00.
        if (found < 0 || *time > foundTime) {
            found = x;
            foundTime = *time;
            m_surfFileNames[e] = candidate;
        }
    }

    m_upgradeFormat[e] = false;
    if (found >= 0) {
        if (stlExists) {
            const auto stlTime = ModificationTime(m_stlFileNames[e]);
            if (!stlTime)
                Fail("File-status information about the existing STL file could not obtained.\n");
            const auto surfTime = ModificationTime(m_surfFileNames[e]);
            if (!surfTime)
                Fail("File-status information about the existing KIVSURF file could not obtained.\n");
            // A newer time alone does not cause a conversion: an STL file that was merely copied
            // or touched still holds the same triangles. The costly comparison runs only when the
            // KIVSURF file is the older one.
            if (*surfTime < *stlTime && !SameSurface(m_stlFileNames[e], m_surfFileNames[e]))
                m_convertFromStl[e] = true;
        }
        // A conversion already writes the .kivsurf3 file, so an upgrade is not requested on top of
        // it.
        if (found != kCurrentFormat && !m_convertFromStl[e])
            m_upgradeFormat[e] = true;
    } else {
        m_surfFileNames[e] = m_newSurfFileNames[e];
        if (stlExists)
            m_convertFromStl[e] = true;
        else
            Fail("Neither STL nor KIVSURF file is found.\n");
    }

    // Records the choice in the variable's own file name; a name given with .stl stays as it was.
    if (!EndsWithIgnoringCase(name, u".stl")) {
        if (stlExists && m_convertFromStl[e])
            Data().SetExtension(ACollectedStr::Collect("stl"), i);
        else if (found >= 0)
            Data().SetExtension(ACollectedStr::Collect(found == kCurrentFormat ? "kivsurf3" : "kivsurf"), i);
    }
}

void KivSurfFile::DoLoadPostProcess() {
    Update();
    // Entries that already have a mesh are skipped, so a repeated call loads only what is missing
    // or was reset.
    for (int i = 0; i < GetMeshCount(); ++i)
        if (m_meshes[static_cast<std::size_t>(i)] == nullptr)
            LoadEntry(i);
}

void KivSurfFile::LoadEntry(int i) {
    const auto e = static_cast<std::size_t>(i);
    m_meshes[e] = std::make_unique<RUzod::CKivSurfFile_Implementation>(m_surfFileNames[e]);
    RUzod::CKivSurfFile_Implementation& mesh = *m_meshes[e];
    if (m_convertFromStl[e]) {
        LogStream(LogTargets::Kivlang.AtLevel(LogInfo))
            << "Converting STL file '" << Narrow(m_stlFileNames[e]) << "' to KIVSURF file '"
            << Narrow(m_newSurfFileNames[e]) << "' \n";
        mesh.LoadSTL(m_stlFileNames[e]);
        if (!mesh.SaveKivSurf(&m_newSurfFileNames[e]))
            Fail("Error while saving KIVSURF file.");
    }
    if (!mesh.LoadKivSurf()) {
        // A version from 1 to 3 is a known format, so the failure has another cause; any other
        // value is reported as unsupported.
        const int status = mesh.GetFormatVersion();
        Fail(status >= 1 && status <= 3
                 ? "Error while loading KIVSURF file."
                 : "Error while loading KIVSURF file, unsupported format in KIVSURF file.");
    }
    // Comes after loading because the mesh just read is what gets saved. The result goes to the
    // .kivsurf3 name, while m_surfFileNames still names the file that was read.
    if (m_upgradeFormat[e]) {
        LogStream(LogTargets::Kivlang.AtLevel(LogInfo))
            << "Converting KIVSURF file to newer format/extension. File '" << Narrow(m_surfFileNames[e])
            << "' to KIVSURF file '" << Narrow(m_newSurfFileNames[e]) << "' \n";
        if (!mesh.SaveKivSurf(&m_newSurfFileNames[e]))
            Fail("Error while saving KIVSURF file.");
    }
}

KivSurfFileVar::KivSurfFileVar(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFixedShapeValue(owner, name, std::move(spec)) {
    Data().SetFileName(ACollectedStr::Empty(), 0);
    Data().SetBaseFolder(ACollectedStr::Empty(), 0);
}

KivSurfFileArray::KivSurfFileArray(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFixedShapeValue(owner, name, std::move(spec)) {}
