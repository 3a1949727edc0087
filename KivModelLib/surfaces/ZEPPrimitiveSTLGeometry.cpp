/*
 * Turns the bytes of an STL file into an osg::Geometry and attaches it to a primitive of the
 * scene. ReadSceneStl reads the file once and hands the bytes to one of three readers; the two
 * that work on text share ScanTextFacets and differ in their callbacks, while the binary one goes
 * by fixed offsets. A failure travels as a null geometry plus a text in `problem`, which the
 * constructor turns into a log warning, so a primitive without a mesh is a valid state that later
 * methods check for. The scale is worked into the vertices while reading, so the transform set by
 * Update carries only rotation and position.
 */
#include "KivModelLib/surfaces/ZEPPrimitiveSTLGeometry.h"

#include "RUzod/geometry/StlScanning.h"
#include "core/LogStream.h"
#include "zep/output/ZEPExport.h"

#include <osg/Geometry>
#include <osg/MatrixTransform>
#include <osg/Quat>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace ZEP {

namespace {

// The longest word or line rest a text STL file may hold.
constexpr std::size_t kLongest = 299;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A prefix test, so "vertex:" passes for "vertex". Only `word` is folded to lower case, so `key`
// must be given in lower case for `anyCase` to work.
bool StartsWith(std::string_view word, std::string_view key, bool anyCase) {
    if (word.size() < key.size())
        return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
        char c = word[i];
        if (anyCase && c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != key[i])
            return false;
    }
    return true;
}

// Scans the words and line rests of a text STL file held in memory.
class TextScanner {
public:
    // Keeps a view, not a copy: the text must outlive the scanner and each word taken from it.
    explicit TextScanner(std::string_view text) : m_text(text) {}

    // The next word; false at the end or when it is too long (then `tooLong`).
    bool Word(std::string_view& word) {
        // Line ends count as blanks here, so a keyword pair such as "facet normal" may be split
        // over two lines.
        while (m_at < m_text.size() && IsBlank(m_text[m_at]))
            ++m_at;
        if (m_at >= m_text.size())
            return false;
        const std::size_t start = m_at;
        while (m_at < m_text.size() && !IsBlank(m_text[m_at]))
            ++m_at;
        word = m_text.substr(start, m_at - start);
        if (word.size() > kLongest) {
            tooLong = true;
            return false;
        }
        return true;
    }
    // Three numbers from the rest of the line; false when the rest is too long or holds fewer.
    bool Numbers(float* values) {
        // Starts right behind the word last read and stops on the line end without consuming it;
        // the next Word() skips it as a blank.
        std::size_t end = m_text.find('\n', m_at);
        if (end == std::string_view::npos)
            end = m_text.size();
        const std::string_view rest = m_text.substr(m_at, end - m_at);
        m_at = end;
        if (rest.size() > kLongest) {
            tooLong = true;
            return false;
        }
        std::size_t i = 0;
        for (int k = 0; k < 3; ++k) {
            while (i < rest.size() && IsBlank(rest[i]))
                ++i;
            // std::from_chars does not accept a leading plus sign, so "+1.5" would fail without
            // this step.
            if (i < rest.size() && rest[i] == '+')
                ++i;
            const auto [next, error] = std::from_chars(rest.data() + i, rest.data() + rest.size(), values[k]);
            // Also taken for a value outside the range of float, such as 1e50, which is then
            // reported like a missing number. What follows the third number on the line is
            // ignored.
            if (error != std::errc())
                return false;
            i = static_cast<std::size_t>(next - rest.data());
        }
        return true;
    }

    // Tells the two reasons for a false result apart: still false after Word() means that the text
    // has simply ended. It is never reset, so callers stop at the first overlong piece.
    bool tooLong = false;

private:
    std::string_view m_text;
    std::size_t m_at = 0;
};

// Walks the facets of a text STL file: `onNormal` with the numbers of each "facet normal",
// `onFacet` with every three vertices after it. The keywords match in any case with `anyCase`.
// False, with `problem` told, when a normal or a vertex lacks its numbers or a word or a line is
// too long; a file that ends after a bare "facet" ends the walk without one.
template <typename OnNormal, typename OnFacet>
bool ScanTextFacets(std::string_view text, bool anyCase, std::string& problem, OnNormal&& onNormal,
                    OnFacet&& onFacet) {
    TextScanner scanner(text);
    std::string_view word;
    osg::Vec3f corners[3];
    int counter = 0;
    while (scanner.Word(word)) {
        float v[3];
        // Words that match neither keyword, such as "outer", "loop" or "endfacet", fall through
        // and are skipped; the nesting of the file is not checked.
        if (StartsWith(word, "facet", anyCase)) {
            if (!scanner.Word(word))
                break;
            if (!StartsWith(word, "normal", anyCase))
                continue;
            if (!scanner.Numbers(v)) {
                // Leaves through the common check after the loop, so that the length is reported
                // instead of missing numbers.
                if (scanner.tooLong)
                    break;
                problem = "a facet normal without three numbers";
                return false;
            }
            onNormal(v);
            // Drops corners left over from an unfinished facet: after two vertices, a new "facet
            // normal" starts again at corner 0 and the two are never handed on.
            counter = 0;
        } else if (StartsWith(word, "vertex", anyCase)) {
            if (!scanner.Numbers(v)) {
                if (scanner.tooLong)
                    break;
                problem = "a vertex without three numbers";
                return false;
            }
            if (counter < 3)
                corners[counter] = osg::Vec3f(v[0], v[1], v[2]);
            // Starting over at 0 lets one normal serve several triangles: six vertices after it
            // give two facets, while a fourth vertex alone gives nothing more.
            if (++counter == 3) {
                onFacet(corners);
                counter = 0;
            }
        }
    }
    if (scanner.tooLong) {
        problem = "a word or a line longer than 299 characters";
        return false;
    }
    return true;
}

// Puts the number together from its lowest byte up, whatever the byte order of the host: 0x10 0x27
// 0 0 gives 16 + 39 * 256 = 10000. The step through unsigned char keeps bytes from 0x80 up from
// being sign-extended into the higher ones.
std::uint32_t ReadUInt32(const char* bytes) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[3])) << 24;
}

// Copies instead of casting the pointer because the records are 50 bytes long: the second starts
// at offset 134, which is no multiple of 4 and so not aligned for float.
osg::Vec3f ReadVec(const char* bytes) {
    float v[3];
    std::memcpy(v, bytes, sizeof v);
    return osg::Vec3f(v[0], v[1], v[2]);
}

osg::Vec3f Scaled(const osg::Vec3f& v, const Vec3d& scale) {
    return osg::Vec3f(static_cast<float>(scale.x() * v.x()), static_cast<float>(scale.y() * v.y()),
                      static_cast<float>(scale.z() * v.z()));
}

// Appends one facet's corners and normal, in reverse order for a mirroring scale.
struct MeshBuilder {
    osg::ref_ptr<osg::Vec3Array> points = new osg::Vec3Array;
    osg::ref_ptr<osg::Vec3Array> normals = new osg::Vec3Array;
    bool mirrored = false;

    // Expects corners that are already scaled. A mirrored triangle 0, 1, 2 is appended as 2, 1, 0,
    // which restores the winding that the mirroring turned round.
    void Facet(const osg::Vec3f* corners, const osg::Vec3f& normal) {
        for (int i = 0; i < 3; ++i) {
            points->push_back(corners[mirrored ? 2 - i : i]);
            normals->push_back(normal);
        }
    }
    osg::ref_ptr<osg::Geometry> Finish() {
        osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
        geometry->setVertexArray(points.get());
        geometry->setNormalArray(normals.get(), osg::Array::BIND_PER_VERTEX);
        geometry->addPrimitiveSet(new osg::DrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(points->size())));
        // The normals need not have unit length, either as the file gives them or after a division
        // by the scale, so GL normalises them before lighting.
        geometry->getOrCreateStateSet()->setMode(GL_NORMALIZE, osg::StateAttribute::ON);
        return geometry;
    }
};

osg::ref_ptr<osg::Geometry> ReadBinary(std::string_view bytes, const Vec3d& scale, std::string& problem) {
    // 84 bytes are the 80-byte header and the 4-byte facet count, the least that can be read
    // before the count is known.
    if (bytes.size() < 84) {
        problem = "the binary file is shorter than its header";
        return nullptr;
    }
    // Held in 64 bits so that 84 + 50 * count cannot wrap for any 32-bit count. Two facets need
    // 184 bytes; surplus bytes at the end are accepted and ignored.
    const std::uint64_t count = ReadUInt32(bytes.data() + 80);
    if (bytes.size() < 84 + 50 * count) {
        problem = "the binary file holds fewer facets than it declares";
        return nullptr;
    }
    // The arrays are sized once and filled in place.
    MeshBuilder mesh;
    // Negative for an odd number of negative factors: (-1, 1, 1) mirrors, while (-1, -1, 1) is
    // only a half turn and keeps the corner order.
    const bool mirrored = scale.x() * scale.y() * scale.z() < 0;
    const bool unscaled = scale == Vec3d(1.0, 1.0, 1.0);
    mesh.points->resize(3 * count);
    mesh.normals->resize(3 * count);
    // A count of zero leaves the arrays empty, and front() must not be called on them; the loop
    // below then never uses the null pointers.
    osg::Vec3f* points = mesh.points->empty() ? nullptr : &mesh.points->front();
    osg::Vec3f* normals = mesh.normals->empty() ? nullptr : &mesh.normals->front();
    const char* record = bytes.data() + 84;
    for (std::uint64_t f = 0; f < count; ++f, record += 50) {
        const osg::Vec3f normal = ReadVec(record);
        for (int i = 0; i < 3; ++i) {
            // A record holds the normal at offset 0, the corners at 12, 24 and 36, and two more
            // bytes that are not read. With a mirroring scale, i = 0 reads offset 12 * (1 + 2) =
            // 36.
            const osg::Vec3f corner = ReadVec(record + 12 * (1 + (mirrored ? 2 - i : i)));
            points[3 * f + i] = unscaled ? corner : Scaled(corner, scale);
            normals[3 * f + i] = normal;
        }
    }
    return mesh.Finish();
}

osg::ref_ptr<osg::Geometry> ReadText(std::string_view text, const Vec3d& scale, std::string& problem) {
    MeshBuilder mesh;
    mesh.mirrored = scale.x() * scale.y() * scale.z() < 0;
    // Outlives the callbacks on purpose: the first one sets it and the second uses it for each
    // triangle until the next normal arrives.
    osg::Vec3f normal;
    // Dividing keeps a normal at right angles to its stretched facet. With scale (2, 1, 1), the
    // edge (1, -1, 0) becomes (2, -1, 0) and the normal (1, 1, 0) becomes (0.5, 1, 0): their
    // product is 1 - 1 = 0.
    const bool read = ScanTextFacets(
        text, true, problem,
        [&](const float* v) {
            // Text normals are divided by the scale (the GL normalisation makes them unit).
            normal = osg::Vec3f(static_cast<float>(v[0] / scale.x()), static_cast<float>(v[1] / scale.y()),
                                static_cast<float>(v[2] / scale.z()));
        },
        [&](const osg::Vec3f* corners) {
            const osg::Vec3f scaled[3] = {Scaled(corners[0], scale), Scaled(corners[1], scale),
                                          Scaled(corners[2], scale)};
            mesh.Facet(scaled, normal);
        });
    // A scan that fails midway discards the facets gathered so far, so a broken file never shows
    // as a partial mesh.
    return read ? mesh.Finish() : nullptr;
}

osg::ref_ptr<osg::Geometry> ReadNormalLines(std::string_view text, const Vec3d& scale, std::string& problem) {
    osg::ref_ptr<osg::Vec3Array> points = new osg::Vec3Array;
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    osg::Vec3d normal;
    // Unlike ReadText, this matches the keywords in lower case only, so a file written in capitals
    // yields no lines.
    const bool read = ScanTextFacets(
        text, false, problem, [&](const float* v) { normal = osg::Vec3d(v[0], v[1], v[2]); },
        [&](const osg::Vec3f* corners) {
            const osg::Vec3d centre =
                (osg::Vec3d(corners[0]) + osg::Vec3d(corners[1]) + osg::Vec3d(corners[2])) / 3.0;
            const osg::Vec3d tip = centre + normal * 0.003;
            // Taken before the two points are appended, so it is the index of the centre: the
            // third facet gets 4 and joins points 4 and 5.
            const auto first = static_cast<unsigned int>(points->size());
            points->push_back(osg::Vec3f(osg::componentMultiply(centre, scale)));
            points->push_back(osg::Vec3f(osg::componentMultiply(tip, scale)));
            auto* line = new osg::DrawElementsUInt(GL_LINES);
            line->push_back(first);
            line->push_back(first + 1);
            geometry->addPrimitiveSet(line);
        });
    if (!read)
        return nullptr;
    geometry->setVertexArray(points.get());
    return geometry;
}

} // namespace

// Each null result comes with a non-empty `problem`, and a geometry comes with an empty one. The
// readers only view the bytes and copy the numbers out, so nothing returned refers to the buffer.
osg::ref_ptr<osg::Geometry> ReadSceneStl(const std::string& path, const Vec3d& scale, bool normalsMode,
                                         std::string& problem) {
    problem.clear();
    // One read: a file that cannot be read (missing, a folder, unreadable) counts as missing,
    // and the kind is told from the bytes read.
    const std::optional<std::string> bytes = RUzod::ReadFileBytes(path);
    if (!bytes) {
        problem = "missing";
        return nullptr;
    }
    const int kind = RUzod::StlBytesAreBinary(*bytes);
    if (normalsMode)
        return ReadNormalLines(*bytes, scale, problem);
    return kind == 1 ? ReadBinary(*bytes, scale, problem) : ReadText(*bytes, scale, problem);
}

ZEPPrimitiveSTLGeometry::ZEPPrimitiveSTLGeometry(ZEPContainer* container, ZEPCompositeObject* parent,
                                                 const std::string& path, const Vec3d& scale,
                                                 const Vec3d& colour, bool normalsMode, bool part)
    : ZEPPrimitive(container, parent, part), m_scale(scale), m_normalsMode(normalsMode) {
    std::string problem;
    m_geometry = ReadSceneStl(path, scale, normalsMode, problem);
    // "missing" is a fixed word agreed with ReadSceneStl, not a message; changing it in one place
    // alone would send a missing file to the second warning.
    if (problem == "missing")
        LogStream(LogTargets::Kivlang.Warning)
            << "WARNING  :  No Stl-file with the name '" << path << "' was found.\n";
    else if (!problem.empty())
        LogStream(LogTargets::Kivlang.Warning)
            << "WARNING  :  The Stl-file '" << path << "' is not drawn: " << problem << ".\n";
    if (m_normalsMode)
        SetLineLike(true);
    if (m_geometry != nullptr) {
        // Tells OSG that the object may change later, so that its optimiser leaves it alone and a
        // threaded viewer finishes drawing it before the next update.
        m_geometry->setDataVariance(osg::Object::DYNAMIC);
        SetDrawable(m_geometry.get());
        AddDrawable(m_geometry.get());
    }
    if (m_normalsMode)
        SetUnlitLines();
    // Normals mode ignores the `colour` passed in.
    SetColor(m_normalsMode ? Vec3d(1.0, 1.0, 1.0) : colour, 1.0, CommonView);
    SetPosition(Vec3d(0.0, 0.0, 0.0));
    GetTransform()->setDataVariance(osg::Object::DYNAMIC);
}

ZEPPrimitiveSTLGeometry::~ZEPPrimitiveSTLGeometry() = default;

// The primitive keeps ownership; a caller that needs the geometry for longer must take its own
// reference.
osg::Geometry* ZEPPrimitiveSTLGeometry::GetGeometry() const {
    return m_geometry.get();
}

void ZEPPrimitiveSTLGeometry::Update(bool rebuildGeometry, bool, bool) {
    if (!rebuildGeometry)
        return;
    // The Euler parameters hold the scalar part first, while osg::Quat takes it last, hence the
    // order 1, 2, 3, 0.
    const EulerParameters e = GetOrientation();
    // OSG multiplies row vectors from the left, so the left factor acts first. Swapping the two
    // would swing the position round the origin as well.
    GetTransform()->setMatrix(osg::Matrixd::rotate(osg::Quat(e[1], e[2], e[3], e[0])) *
                              osg::Matrixd::translate(GetPosition()));
    UpdateBoundingSpheres();
}

// Sets the transform first, so that the node is handed out with the current pose even if no Update
// came before.
osg::Node* ZEPPrimitiveSTLGeometry::BuildNode() {
    Update(true, true, true);
    return ZEPPrimitive::BuildNode();
}

void ZEPPrimitiveSTLGeometry::WriteVrml(std::ostream& out) {
    if (m_geometry == nullptr)
        return;
    // The scale passed is one because the vertices are already scaled; passing the real one would
    // apply it twice, turning a factor of 2 into 4.
    WriteGeometryAsVrml(out, *m_geometry, GetCurrentRecord().diffuse, GetCurrentRecord().opacity, nullptr,
                        GetOrientation(), Vec3d(1.0, 1.0, 1.0), GetPosition());
}

void ZEPPrimitiveSTLGeometry::WriteX3d(std::ostream& out) {
    if (m_geometry == nullptr)
        return;
    WriteGeometryAsX3d(out, *m_geometry, GetCurrentRecord().diffuse, nullptr, GetOrientation(),
                       Vec3d(1.0, 1.0, 1.0), GetPosition());
}

} // namespace ZEP
