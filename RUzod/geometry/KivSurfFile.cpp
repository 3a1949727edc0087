/*
 * Loads, saves and edits triangle surfaces, and lets objects that load the same KIVSURF file use
 * one mesh. LoadKivSurf first looks for a group with its file name in the process-wide registry
 * and joins it; otherwise ReadKivSurf parses the file and the object founds a new group. LoadSTL
 * builds the mesh from facets instead, and SaveKivSurf writes the mesh out and drops the groups of
 * that name, so that later loads read the new file. Copies own their arrays, and an object leaves
 * its group before it is destroyed or copied into.
 */
#include "RUzod/geometry/KivSurfFile.h"

#include "RUzod/geometry/KivSurfMesh.h"
#include "RUzod/geometry/StlScanning.h"
#include "core/Format.h"
#include "core/TextEncoding.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <ostream>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace RUzod {

// The arrays go between memory and file byte for byte, without swapping, so a big-endian build
// must not compile.
static_assert(std::endian::native == std::endian::little, "surface files are little-endian");

// Each group lists the objects that loaded one file. Its front member stands for the group: its
// FileName is the one compared, and its mesh is the one joiners take.
struct CKivSurfFile_Implementation::ShareRegistry {
    std::list<std::shared_ptr<ShareGroup>> groups;
};

namespace {

using ShareRegistry = CKivSurfFile_Implementation::ShareRegistry;

// The registry lives as long as the last object that holds it.
std::shared_ptr<ShareRegistry> TheRegistry() {
    // Each object also keeps a pointer to the registry, because its destructor uses it and may run
    // after this static has been destroyed.
    static const std::shared_ptr<ShareRegistry> registry = std::make_shared<ShareRegistry>();
    return registry;
}

constexpr const char* DefaultSTLHeader = "Binary STL file exported from Kivano";

// The 64 bytes are two 4-byte counts, two bounds of 24 bytes and the length scale. A vertex takes
// six doubles; a triangle takes 12 bytes of corners, 24 of normal, 8 of value and 12 of
// neighbours, plus 8 of area in version 3. With 4 vertices and 4 triangles that is 480 bytes in
// version 2 and 512 in version 3.
std::uint64_t BlockSize(int version, std::uint64_t nV, std::uint64_t nT) {
    return 64 + 48 * nV + (version == 2 ? 56 : 64) * nT;
}

// A cursor over the text head of a KIVSURF file, which ends at the zero byte appended to it.
class HeadReader {
public:
    explicit HeadReader(std::string_view text) : text_(text) {}

    bool AtEnd() const { return pos_ >= text_.size(); }
    std::size_t Position() const { return pos_; }
    bool StartsWith(std::string_view word) const { return text_.substr(pos_).starts_with(word); }
    void Skip(std::size_t n) { pos_ = std::min(text_.size(), pos_ + n); }
    void SkipBlanks() {
        while (pos_ < text_.size() && text_[pos_] == ' ')
            ++pos_;
    }
    // Moves past the next line feed; false when there is none.
    bool SkipLine() {
        const std::size_t lf = text_.find('\n', pos_);
        if (lf == std::string_view::npos) {
            pos_ = text_.size();
            return false;
        }
        pos_ = lf + 1;
        return true;
    }
    // The next token separated by blanks, carriage returns and line feeds; empty at the end.
    std::string_view Token() {
        // The zero byte is no separator, so a token stops in front of it and every later call
        // returns an empty token. Position then still is a valid index into the text.
        while (pos_ < text_.size() && IsSeparator(text_[pos_]))
            ++pos_;
        const std::size_t start = pos_;
        while (pos_ < text_.size() && text_[pos_] != '\0' && !IsSeparator(text_[pos_]))
            ++pos_;
        return text_.substr(start, pos_ - start);
    }

private:
    static bool IsSeparator(char c) { return c == ' ' || c == '\r' || c == '\n'; }

    std::string_view text_;
    std::size_t pos_ = 0;
};

// A token converted as atoi and atof convert it.
long long TokenInt(std::string_view token) {
    // The view is not zero-terminated, hence the copy. Text that is no number gives 0, so the
    // caller has to refuse 0 where it is not a legal value.
    return std::atoll(std::string(token).c_str());
}

double TokenReal(std::string_view token) {
    // atof takes the decimal mark from the locale, so this object must live until the conversion
    // is done.
    const kiv_detail::CLocaleScope cLocale;
    return std::atof(std::string(token).c_str());
}

// The source stamp of a KIVSURF file's first line: "KIVSURF", then the stamp when there is one.
std::optional<SurfaceSourceStamp> StampOfFirstLine(std::string_view line) {
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    // The blank is part of the prefix: a bare "KIVSURF" line is valid but carries no stamp.
    if (!line.starts_with("KIVSURF "))
        return std::nullopt;
    return SurfaceSourceStamp::FromText(line.substr(8));
}

bool AllFinite(const std::vector<double>& values) {
    return std::all_of(values.begin(), values.end(), [](double x) { return std::isfinite(x); });
}

// The range is half open: lowest is allowed, end is not. With an end of 0 every index is refused,
// so a mesh without vertices cannot have triangles.
bool IndicesValid(const std::vector<std::int32_t>& indices, std::int32_t lowest, std::int32_t end) {
    return std::all_of(indices.begin(), indices.end(),
                       [&](std::int32_t i) { return i >= lowest && i < end; });
}

// Copies the next part of the block into the array; false when it does not lie in the block.
template <typename T> bool TakePart(std::string_view block, std::size_t& offset, std::vector<T>& out) {
    // The size of out decides how much is read, so the array must have its final length before the
    // call. The offset is compared first, because the subtraction of unsigned values would wrap if
    // it lay beyond the block.
    const std::size_t bytes = out.size() * sizeof(T);
    if (offset > block.size() || block.size() - offset < bytes)
        return false;
    if (bytes > 0)
        std::memcpy(out.data(), block.data() + offset, bytes);
    offset += bytes;
    return true;
}

template <typename T> void Put(std::ostream& out, const T* values, std::size_t count) {
    out.write(reinterpret_cast<const char*>(values), static_cast<std::streamsize>(count * sizeof(T)));
}

// The corner order of a triangle as the writers give it.
void CornerOrder(bool orientation, int* order) {
    order[0] = orientation ? 0 : 2;
    order[1] = 1;
    order[2] = orientation ? 2 : 0;
}

} // namespace

std::size_t KivSurfShareGroupCount() {
    return TheRegistry()->groups.size();
}

// Another implementation of the interface can only be read through its getters, so its copy starts
// with an empty file name. A copy of this class keeps the name.
std::unique_ptr<CKivSurfFile> CKivSurfFile::Clone(const CKivSurfFile& source) {
    if (const auto* impl = dynamic_cast<const CKivSurfFile_Implementation*>(&source))
        return std::make_unique<CKivSurfFile_Implementation>(*impl);
    auto copy = std::make_unique<CKivSurfFile_Implementation>(std::u16string_view());
    copy->CopyFrom(source);
    return copy;
}

CKivSurfFile_Implementation::CKivSurfFile_Implementation(std::u16string_view fileName)
    : FileName(fileName), mesh(std::make_shared<KivSurfMesh>()), Registry(TheRegistry()) {}

// The new object gets a mesh of its own and does not enter the other's share group, even though
// both have the same file name.
CKivSurfFile_Implementation::CKivSurfFile_Implementation(const CKivSurfFile_Implementation& other)
    : CKivSurfFile(), FileName(other.FileName), mesh(std::make_shared<KivSurfMesh>()),
      Registry(TheRegistry()) {
    CopyFrom(other);
}

// The group holds plain pointers to its members, so an object that did not leave would stay in the
// registry as a dangling one.
CKivSurfFile_Implementation::~CKivSurfFile_Implementation() {
    LeaveShareGroup();
}

// Takes this object out of its group but leaves its mesh pointer alone, so the mesh may still be
// in use by the former group. A caller that goes on to write must put a new mesh in place, as
// CopyFrom and LoadKivSurf do.
void CKivSurfFile_Implementation::LeaveShareGroup() {
    if (!shareGroup)
        return;
    shareGroup->remove(this);
    if (!shareGroup->empty()) {
        // The first remaining member holds the arrays for the group from now on.
        shareGroup->front()->SharesData = false;
    } else {
        // An empty group has no front member to compare names with, so it must not stay in the
        // registry. The removal compares pointers and has to come before the reset below.
        Registry->groups.remove(shareGroup);
    }
    shareGroup.reset();
    SharesData = false;
}

// Copies the orientation and six arrays through the getters of the interface. Bounds, length
// scale, triangle areas and the source stamp are not taken over.
void CKivSurfFile_Implementation::CopyFrom(const CKivSurfFile& source) {
    if (&source == this)
        return;
    // A copy owns its arrays: a member of a share group leaves it first.
    const bool orientation = source.GetOrientation();
    const int nV = source.GetNumVertices();
    const int nT = source.GetNumTriangles();
    // The array getters are not const, but the source is only read here.
    auto& src = const_cast<CKivSurfFile&>(source);
    // The source may be a member of the same group and use the same mesh. The new mesh keeps the
    // copy from writing into the source's arrays, which stay alive through the source's own
    // pointer.
    if (shareGroup) {
        LeaveShareGroup();
        mesh = std::make_shared<KivSurfMesh>();
    }
    KivSurfMesh& m = *mesh;
    if (m.NumVertices != nV || m.NumTriangles != nT)
        m.Allocate(nV, nT);
    m.Orientation = orientation;
    const std::size_t v3 = 3 * static_cast<std::size_t>(std::max(nV, 0));
    const std::size_t t3 = 3 * static_cast<std::size_t>(std::max(nT, 0));
    // A source may return null for an array it does not have; the target array is then left as it
    // is.
    auto copy = [](const auto* from, auto& to, std::size_t count) {
        if (from != nullptr && count > 0)
            std::copy(from, from + count, to.begin());
    };
    copy(src.GetTriangles(), m.Triangles, t3);
    copy(src.GetNeighbours(), m.Neighbours, t3);
    copy(src.GetVertices(), m.Vertices, v3);
    copy(src.GetVertexNormals(), m.VertexNormals, v3);
    copy(src.GetTriangleNormals(), m.TriangleNormals, t3);
    copy(src.GetTriangleValues(), m.TriangleValues, t3 / 3);
    FormatVersion = -1;
}

int CKivSurfFile_Implementation::GetNumVertices() const {
    return mesh->NumVertices;
}
// The array getters return pointers into the vectors of the mesh. Writing through them changes the
// data of every object in the share group, and the pointers go stale when the mesh is replaced or
// its arrays are resized.
double* CKivSurfFile_Implementation::GetVertices() {
    return mesh->Vertices.data();
}
double* CKivSurfFile_Implementation::GetVertexNormals() {
    return mesh->VertexNormals.data();
}
const double* CKivSurfFile_Implementation::GetBoundsMax() const {
    return mesh->BoundsMax;
}
const double* CKivSurfFile_Implementation::GetBoundsMin() const {
    return mesh->BoundsMin;
}
void CKivSurfFile_Implementation::CollectSmoothTriangles(int v, int t, int p, double angleLimit,
                                                         std::set<int>& set) const {
    RUzod::CollectSmoothTriangles(*mesh, v, t, p, angleLimit, set);
}
int CKivSurfFile_Implementation::GetNumTriangles() const {
    return mesh->NumTriangles;
}
std::int32_t* CKivSurfFile_Implementation::GetTriangles() {
    return mesh->Triangles.data();
}
std::int32_t* CKivSurfFile_Implementation::GetNeighbours() {
    return mesh->Neighbours.data();
}
double* CKivSurfFile_Implementation::GetTriangleNormals() {
    return mesh->TriangleNormals.data();
}
double* CKivSurfFile_Implementation::GetTriangleValues() {
    return mesh->TriangleValues.data();
}
double CKivSurfFile_Implementation::GetLengthScale() const {
    return mesh->LengthScale;
}
double* CKivSurfFile_Implementation::GetTriangleAreas() {
    return mesh->TriangleAreas.data();
}
bool CKivSurfFile_Implementation::GetOrientation() const {
    return mesh->Orientation;
}
void CKivSurfFile_Implementation::UpdateGeometry() {
    // The namespace must be named: the plain name would find this member, which takes no argument,
    // and hide the free function.
    RUzod::UpdateGeometry(*mesh);
}

// Moves the vertices only. Stored normals, areas and bounds keep their old values, and an empty
// map changes nothing.
void CKivSurfFile_Implementation::TransformByFunction(const SurfPointMap& map) {
    if (!map)
        return;
    double* v = mesh->Vertices.data();
    for (std::size_t i = 0; i < static_cast<std::size_t>(mesh->NumVertices); ++i) {
        // The map writes to the place it reads from, so it gets a copy of the old coordinates.
        const double in[3] = {v[3 * i], v[3 * i + 1], v[3 * i + 2]};
        map(&v[3 * i], in);
    }
}

void CKivSurfFile_Implementation::Scale(const double* factors) {
    double* v = mesh->Vertices.data();
    for (std::size_t i = 0; i < 3 * static_cast<std::size_t>(mesh->NumVertices); ++i)
        v[i] *= factors[i % 3];
    // A negative product means a mirror image, which turns the winding of every triangle. Factors
    // (-1, 1, 1) flip the orientation; (-1, -1, 1) amount to a half turn and do not.
    if (factors[0] * factors[1] * factors[2] < 0)
        mesh->Orientation = !mesh->Orientation;
}

void CKivSurfFile_Implementation::Translate(const double* offsets) {
    double* v = mesh->Vertices.data();
    for (std::size_t i = 0; i < 3 * static_cast<std::size_t>(mesh->NumVertices); ++i)
        v[i] += offsets[i % 3];
}

// The matrix is stored row by row and applied from the left. It is not checked, and the
// orientation flag stays the same even when the matrix mirrors.
void CKivSurfFile_Implementation::Rotate(const double* matrix) {
    double* v = mesh->Vertices.data();
    for (std::size_t i = 0; i < static_cast<std::size_t>(mesh->NumVertices); ++i) {
        // All three old coordinates are needed for each new one, so they are saved before the
        // first is overwritten.
        const double p[3] = {v[3 * i], v[3 * i + 1], v[3 * i + 2]};
        for (int r = 0; r < 3; ++r)
            v[3 * i + r] = matrix[3 * r] * p[0] + matrix[3 * r + 1] * p[1] + matrix[3 * r + 2] * p[2];
    }
}

bool CKivSurfFile_Implementation::HasOpenEdges() const {
    return RUzod::HasOpenEdges(*mesh);
}

bool CKivSurfFile_Implementation::HasDegenerateTriangles() const {
    return RUzod::HasDegenerateTriangles(*mesh);
}

bool CKivSurfFile_Implementation::WriteSTLText(std::ostream& out, const char* solidName,
                                               const char* numberFormat) const {
    // The numbers are appended with no separator of their own. The default width of 25 always
    // leaves leading blanks, and a caller's format has to provide them as well.
    const char* format = numberFormat != nullptr ? numberFormat : "%25.15e";
    // The format goes to a printf-style function with exactly one double as argument, so any other
    // format is refused before anything is written.
    if (!IsSingleDoubleFormat(format))
        return false;
    const KivSurfMesh& m = *mesh;
    int order[3];
    CornerOrder(m.Orientation, order);
    std::string text = "solid";
    if (solidName != nullptr)
        text += StringPrintf(" %s", solidName);
    text += "\n";
    for (std::size_t t = 0; t < static_cast<std::size_t>(m.NumTriangles); ++t) {
        text += "facet normal";
        for (int k = 0; k < 3; ++k)
            text += StringPrintf(format, m.TriangleNormals[3 * t + k]);
        text += "\n  outer loop\n";
        for (int c : order) {
            // The index is widened before it is multiplied, so the product is not computed in 32
            // bits.
            const double* p = &m.Vertices[3 * static_cast<std::size_t>(m.Triangles[3 * t + c])];
            text += "    vertex";
            for (int k = 0; k < 3; ++k)
                text += StringPrintf(format, p[k]);
            text += "\n";
        }
        text += "  endloop\nendfacet\n";
    }
    text += "endsolid";
    if (solidName != nullptr)
        text += StringPrintf(" %s", solidName);
    text += "\n";
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    return static_cast<bool>(out);
}

// Writes 80 bytes of header, a 4-byte count and 50 bytes per triangle: twelve floats and a 16-bit
// attribute. Four triangles make 284 bytes. Coordinates are narrowed from double to float.
bool CKivSurfFile_Implementation::WriteSTLBinary(std::ostream& out, const char* header) const {
    const KivSurfMesh& m = *mesh;
    char head[80] = {};
    const char* text = header != nullptr ? header : DefaultSTLHeader;
    // A longer header is cut at 80 bytes and a shorter one is filled with zeros; at full length no
    // terminating zero is stored.
    std::memcpy(head, text, std::min<std::size_t>(std::strlen(text), sizeof head));
    out.write(head, sizeof head);
    const std::uint32_t count = static_cast<std::uint32_t>(std::max(m.NumTriangles, 0));
    Put(out, &count, 1);
    int order[3];
    CornerOrder(m.Orientation, order);
    for (std::size_t t = 0; t < count; ++t) {
        float record[12];
        for (int k = 0; k < 3; ++k)
            record[k] = static_cast<float>(m.TriangleNormals[3 * t + k]);
        for (int c = 0; c < 3; ++c) {
            const double* p = &m.Vertices[3 * static_cast<std::size_t>(m.Triangles[3 * t + order[c]])];
            for (int k = 0; k < 3; ++k)
                record[3 + 3 * c + k] = static_cast<float>(p[k]);
        }
        const std::uint16_t attribute = 0;
        Put(out, record, 12);
        Put(out, &attribute, 1);
    }
    return static_cast<bool>(out);
}

// Reads only the first line, so a caller can get the stamp without loading the surface. A missing
// file, a line that is too long and a line without a stamp all give nullopt.
std::optional<SurfaceSourceStamp> CKivSurfFile_Implementation::ReadSourceStamp(std::u16string_view fileName) {
    std::error_code error;
    const std::filesystem::path path = SurfaceFilePath(fileName);
    if (!std::filesystem::is_regular_file(path, error) || error)
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    // The stamp line is short; a longer first line holds no stamp.
    char line[128] = {};
    // getline sets the fail bit when the line does not fit the buffer, which the test below turns
    // into an empty result.
    in.getline(line, sizeof line);
    if (!in)
        return std::nullopt;
    return StampOfFirstLine(line);
}

// Joins the group that already has this file name, or reads the file and founds one. If the file
// cannot be opened, the object keeps its mesh and its group; if the content is refused, it is left
// outside any group with a new mesh that may be partly filled.
bool CKivSurfFile_Implementation::LoadKivSurf() {
    LoadFailure.clear();
    for (const std::shared_ptr<ShareGroup>& group : Registry->groups) {
        if (group->empty() || group->front()->FileName != FileName)
            continue;
        // The front member already holds the loaded mesh, so loading again does not read the file
        // a second time.
        if (group->front() == this)
            return true;
        if (shareGroup != group) {
            // Leaving may erase the object's old group from the list being walked. That is a
            // different node, and a std::list keeps references to its other nodes valid.
            LeaveShareGroup();
            shareGroup = group;
        }
        // Leaving has cleared SharesData, so a newcomer is added here, while an object that is
        // already a later member is not entered twice.
        if (!SharesData)
            group->push_back(this);
        SharesData = true;
        mesh = group->front()->mesh;
        Source = group->front()->Source;
        return true;
    }
    if (FileName.empty()) {
        LoadFailure = "no file name";
        return false;
    }
    std::optional<std::string> read = ReadFileBytes(SurfaceFilePath(FileName));
    if (!read) {
        LoadFailure = "the file cannot be read";
        return false;
    }
    std::string content = std::move(*read);
    content.push_back('\0');

    LeaveShareGroup();
    // The file does not store the orientation, so the setting of the object is carried over to the
    // new mesh.
    const bool orientation = mesh->Orientation;
    mesh = std::make_shared<KivSurfMesh>();
    mesh->Orientation = orientation;
    Source.reset();
    if (!ReadKivSurf(content))
        return false;
    // Dihedral angles and the triangles at each vertex are not in any version of the format, so
    // they are built after every read.
    ComputeDihedralAngles(*mesh);
    BuildVertexTriangles(*mesh);
    // Only a file read whole becomes a group that later objects of the same name join.
    shareGroup = std::make_shared<ShareGroup>();
    shareGroup->push_back(this);
    Registry->groups.push_back(shareGroup);
    return true;
}

// Parses the stamp line, the FORMAT line and the counts, then either the text records of version 1
// or the binary block of versions 2 and 3. Sizes are checked before memory is allocated for them,
// and indices before they are used. The content must end with the appended zero byte. On failure
// the reason is in LoadFailure and the mesh may be incomplete.
bool CKivSurfFile_Implementation::ReadKivSurf(std::string_view content) {
    const auto fail = [this](std::string why) {
        LoadFailure = std::move(why);
        return false;
    };
    FormatVersion = -1;
    Source = StampOfFirstLine(content.substr(0, content.find('\n')));
    HeadReader head(content);
    if (!head.SkipLine() || !head.StartsWith("FORMAT"))
        return fail("the second line does not begin with 'FORMAT'");
    head.Skip(6);
    head.SkipBlanks();
    const std::string_view versionToken = head.Token();
    // Clamping keeps a huge number from wrapping round to a valid version when it is narrowed.
    FormatVersion = static_cast<std::int32_t>(
        std::clamp<long long>(TokenInt(versionToken), std::numeric_limits<std::int32_t>::min(),
                              std::numeric_limits<std::int32_t>::max()));
    if (FormatVersion < 1 || FormatVersion > 3)
        return fail("the format version " + std::to_string(FormatVersion) + " is not one of 1 to 3");
    // The rest of the FORMAT line.
    if (content[head.Position()] != '\n' && !head.SkipLine())
        return fail("the file ends on the FORMAT line");

    KivSurfMesh& m = *mesh;
    const std::string_view nVToken = head.Token();
    const std::string_view nTToken = head.Token();
    if (nVToken.empty() || nTToken.empty())
        return fail("the counts of vertices and triangles are missing");
    const long long nV = TokenInt(nVToken);
    const long long nT = TokenInt(nTToken);
    // Three times each count must fit 32 bits: the limit is 715827882, and three times that is
    // 2147483646.
    if (nV < 0 || nT < 0 || nV > std::numeric_limits<std::int32_t>::max() / 3 ||
        nT > std::numeric_limits<std::int32_t>::max() / 3)
        return fail("the counts " + std::to_string(nV) + " and " + std::to_string(nT) + " are out of range");

    // A vertex record has six tokens and a triangle record seven, which makes at least 12 and 14
    // bytes. Four vertices and four triangles thus need at least 104 bytes.
    if (FormatVersion == 1) {
        // Every token takes at least two bytes: counts beyond the text are refused before they
        // size anything.
        if (static_cast<std::uint64_t>(nV) * 12 + static_cast<std::uint64_t>(nT) * 14 > content.size())
            return fail("the file is too short for " + std::to_string(nV) + " vertices and " +
                        std::to_string(nT) + " triangles");
        m.Allocate(static_cast<std::int32_t>(nV), static_cast<std::int32_t>(nT));
        for (std::size_t v = 0; v < static_cast<std::size_t>(nV); ++v) {
            // Tokens 0 to 2 are the coordinates and 3 to 5 the vertex normal. Line breaks count as
            // blanks, so a record may be spread over several lines.
            for (int k = 0; k < 6; ++k) {
                const std::string_view token = head.Token();
                if (token.empty())
                    return fail("the file ends inside the vertex records");
                (k < 3 ? m.Vertices[3 * v + k] : m.VertexNormals[3 * v + k - 3]) = TokenReal(token);
            }
        }
        for (std::size_t t = 0; t < static_cast<std::size_t>(nT); ++t) {
            // Tokens 0 to 2 are the corner indices, 3 to 5 the triangle normal and 6 the triangle
            // value.
            for (int k = 0; k < 7; ++k) {
                const std::string_view token = head.Token();
                if (token.empty())
                    return fail("the file ends inside the triangle records");
                if (k < 3)
                    m.Triangles[3 * t + k] = static_cast<std::int32_t>(TokenInt(token));
                else if (k < 6)
                    m.TriangleNormals[3 * t + k - 3] = TokenReal(token);
                else
                    m.TriangleValues[t] = TokenReal(token);
            }
        }
        // This check must come before the calls below, which work on the mesh through these
        // indices.
        if (!IndicesValid(m.Triangles, 0, m.NumVertices))
            return fail("a triangle names a vertex outside the mesh");
        if (!AllFinite(m.Vertices))
            return fail("a vertex coordinate is not a finite number");
        // Version 1 has no neighbours, bounds, length scale or areas, so they are computed from
        // the triangles and vertices.
        FindNeighbours(m);
        ComputeBounds(m.Vertices.data(), m.NumVertices, m.BoundsMin, m.BoundsMax);
        ComputeLengthScale(m);
        ComputeTriangleAreas(m);
        return true;
    }

    // Versions 2 and 3: the text records are for a reader's eye; the block holds the data.
    if (!head.SkipLine())
        return fail("the file ends after the counts");
    // Here each record must be exactly one line, since lines are counted and not parsed. The sum
    // is formed in 64 bits.
    for (long long k = 0; k < nV + nT; ++k) {
        if (!head.SkipLine())
            return fail("the file ends inside the text records");
    }
    if (!head.StartsWith("BINARY_BLOCK_SIZE"))
        return fail("'BINARY_BLOCK_SIZE' does not follow the text records");
    // 17 is the length of "BINARY_BLOCK_SIZE".
    head.Skip(17);
    head.SkipBlanks();
    std::size_t pos = head.Position();
    std::uint64_t size = 0;
    std::size_t digits = 0;
    // Nineteen digits always fit 64 unsigned bits. A twentieth digit is left standing and fails
    // the test for the line feed.
    while (pos < content.size() && content[pos] >= '0' && content[pos] <= '9' && digits < 19) {
        size = 10 * size + static_cast<std::uint64_t>(content[pos] - '0');
        ++pos, ++digits;
    }
    if (digits == 0)
        return fail("the block size is not a number");
    if (pos < content.size() && content[pos] == '\r')
        ++pos;
    // The block starts right after this one line feed. Skipping further separators would swallow
    // data, because the first bytes of the block may have the value of a blank or a line feed.
    if (pos >= content.size() || content[pos] != '\n')
        return fail("the BINARY_BLOCK_SIZE line does not end after the size");
    const std::size_t blockStart = pos + 1;
    // The zero byte appended to the content is not part of the file.
    const std::size_t fileSize = content.size() - 1;
    const std::uint64_t expected =
        BlockSize(FormatVersion, static_cast<std::uint64_t>(nV), static_cast<std::uint64_t>(nT));
    // The size must match exactly, so it can never be below the 64 bytes that are read at fixed
    // offsets further on.
    if (size != expected)
        return fail("the block size " + std::to_string(size) + " does not match the counts (" +
                    std::to_string(expected) + " bytes)");
    if (fileSize < blockStart || fileSize - blockStart < size)
        return fail("the file ends inside the binary block");
    const std::string_view block = content.substr(blockStart, size);

    std::int32_t counts[2];
    // memcpy is used because the block may start at any address, while a direct access would need
    // alignment.
    std::memcpy(counts, block.data(), sizeof counts);
    // The block's counts replace the text's; every part must still lie in the block.
    if (counts[0] < 0 || counts[1] < 0 || counts[0] > std::numeric_limits<std::int32_t>::max() / 3 ||
        counts[1] > std::numeric_limits<std::int32_t>::max() / 3 ||
        BlockSize(FormatVersion, static_cast<std::uint64_t>(counts[0]),
                  static_cast<std::uint64_t>(counts[1])) > block.size())
        return fail("the counts in the binary block do not fit the block");
    // Bytes 0 to 7 hold the counts, 8 to 31 the lower bound, 32 to 55 the upper bound and 56 to 63
    // the length scale. The arrays start at 64.
    std::memcpy(m.BoundsMin, block.data() + 8, sizeof m.BoundsMin);
    std::memcpy(m.BoundsMax, block.data() + 32, sizeof m.BoundsMax);
    std::memcpy(&m.LengthScale, block.data() + 56, sizeof m.LengthScale);
    m.Allocate(counts[0], counts[1]);
    std::size_t offset = 64;
    // The calls run from left to right and each moves the offset on, so their order is the file
    // layout and must match the order of writing in SaveKivSurf.
    if (!TakePart(block, offset, m.Vertices) || !TakePart(block, offset, m.VertexNormals) ||
        !TakePart(block, offset, m.Triangles) || !TakePart(block, offset, m.TriangleNormals) ||
        !TakePart(block, offset, m.TriangleValues) || !TakePart(block, offset, m.Neighbours))
        return fail("the binary block is too short for its arrays");
    if (FormatVersion == 3 && !TakePart(block, offset, m.TriangleAreas))
        return fail("the binary block is too short for its arrays");
    // A neighbour index may also be -1, but a corner index may not.
    if (!IndicesValid(m.Triangles, 0, m.NumVertices) || !IndicesValid(m.Neighbours, -1, m.NumTriangles))
        return fail("a triangle or neighbour index is outside the mesh");
    if (!AllFinite(m.Vertices))
        return fail("a vertex coordinate is not a finite number");
    // Version 2 has no areas. Its bounds are computed afresh and replace those read from the
    // block, while version 3 keeps its stored ones.
    if (FormatVersion == 2) {
        ComputeTriangleAreas(m);
        ComputeBounds(m.Vertices.data(), m.NumVertices, m.BoundsMin, m.BoundsMax);
    }
    return true;
}

// Writes version 3 to the given name, or to the object's own FileName when the argument is null.
// The text records are rounded to seven significant digits; the block after them holds the full
// doubles that a load uses.
bool CKivSurfFile_Implementation::SaveKivSurf(const std::u16string* fileName) {
    const KivSurfMesh& m = *mesh;
    std::string text = "KIVSURF";
    if (Source)
        text += " " + Source->ToText();
    text += "\nFORMAT 3\n";
    {
        const kiv_detail::CLocaleScope cLocale;
        char line[256];
        std::snprintf(line, sizeof line, "%d  %d\n", m.NumVertices, m.NumTriangles);
        text += line;
        for (std::size_t v = 0; v < static_cast<std::size_t>(m.NumVertices); ++v) {
            const double* p = &m.Vertices[3 * v];
            const double* n = &m.VertexNormals[3 * v];
            std::snprintf(line, sizeof line, "%15.6e %15.6e %15.6e %15.6e %15.6e %15.6e \n", p[0], p[1], p[2],
                          n[0], n[1], n[2]);
            text += line;
        }
        for (std::size_t t = 0; t < static_cast<std::size_t>(m.NumTriangles); ++t) {
            const std::int32_t* c = &m.Triangles[3 * t];
            const double* n = &m.TriangleNormals[3 * t];
            std::snprintf(line, sizeof line, "%4d %4d %4d %15.6e %15.6e %15.6e %15.6e \n", c[0], c[1], c[2],
                          n[0], n[1], n[2], m.TriangleValues[t]);
            text += line;
        }
    }
    const std::u16string& targetName = fileName != nullptr ? *fileName : FileName;
    const std::filesystem::path target = SurfaceFilePath(targetName);
    std::filesystem::path part = target;
    // A name of the process's own: two programs converting the same file do not write into one.
    part += "." + std::to_string(::getpid()) + ".part";
    // The data goes to a file beside the target first, so a failed write leaves an existing target
    // untouched.
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    const std::uint64_t size =
        BlockSize(3, static_cast<std::uint64_t>(m.NumVertices), static_cast<std::uint64_t>(m.NumTriangles));
    text += StringPrintf("BINARY_BLOCK_SIZE %zu\n", static_cast<std::size_t>(size));
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    const std::int32_t counts[2] = {m.NumVertices, m.NumTriangles};
    // From here the order and sizes must agree with BlockSize and with the reading order in
    // ReadKivSurf.
    Put(out, counts, 2);
    Put(out, m.BoundsMin, 3);
    Put(out, m.BoundsMax, 3);
    Put(out, &m.LengthScale, 1);
    Put(out, m.Vertices.data(), m.Vertices.size());
    Put(out, m.VertexNormals.data(), m.VertexNormals.size());
    Put(out, m.Triangles.data(), m.Triangles.size());
    Put(out, m.TriangleNormals.data(), m.TriangleNormals.size());
    Put(out, m.TriangleValues.data(), m.TriangleValues.size());
    Put(out, m.Neighbours.data(), m.Neighbours.size());
    Put(out, m.TriangleAreas.data(), m.TriangleAreas.size());
    // Closing flushes the buffer, and a full disk may show only then. The stream is therefore
    // closed before its state decides on the rename.
    out.close();
    std::error_code error;
    if (out)
        std::filesystem::rename(part, target, error);
    if (!out || error) {
        std::filesystem::remove(part, error);
        return false;
    }
    // Objects that load the file from now on read what was just written.
    Registry->groups.remove_if([&](const std::shared_ptr<ShareGroup>& group) {
        // The members of a dropped group keep their shared mesh and their pointer to the group;
        // only the search in LoadKivSurf no longer finds it.
        return !group->empty() && group->front()->FileName == targetName;
    });
    return true;
}

// Reads the facets into local arrays first, so the mesh and the stamp stay as they were when
// reading fails or the count is too large. FileName is not changed, so a later save without a name
// goes to the object's own file.
bool CKivSurfFile_Implementation::LoadSTL(std::u16string_view fileName) {
    std::pair<std::uint32_t, bool> count;
    std::vector<double> corners;
    std::vector<double> normals;
    SurfaceSourceStamp stamp;
    LoadFailure.clear();
    if (!ReadStlFacets(fileName, count, corners, normals, &LoadFailure, &stamp))
        return false;
    if (count.first > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max() / 3)) {
        LoadFailure = "more triangles than a surface can hold";
        return false;
    }
    const bool orientation = mesh->Orientation;
    // Other objects may hold this mesh, so a new one is filled and theirs stays intact. A mesh
    // that nobody else holds is used again.
    if (shareGroup || mesh.use_count() > 1)
        mesh = std::make_shared<KivSurfMesh>();
    KivSurfMesh& m = *mesh;
    m.Orientation = orientation;
    // Has to come first: it turns the separate facet corners into the vertices and triangles that
    // all later steps work on.
    MergeVertices(m, corners.data(), static_cast<std::int32_t>(count.first));
    ComputeNormals(m);
    FindNeighbours(m);
    // STL facets carry no such value, so each triangle gets the default, sized by the count the
    // merge left.
    m.TriangleValues.assign(static_cast<std::size_t>(m.NumTriangles), DefaultTriangleValue);
    ComputeLengthScale(m);
    ComputeTriangleAreas(m);
    ComputeBounds(m.Vertices.data(), m.NumVertices, m.BoundsMin, m.BoundsMax);
    ComputeDihedralAngles(m);
    BuildVertexTriangles(m);
    Source = stamp;
    return true;
}

} // namespace RUzod
