#pragma once
// The plain records of the scene layer: the display record that every scene object keeps per
// view, the material part of it, bounding spheres and boxes, and the view-state records of the
// view history.
//
// Views: view 1 is the common view (what the model's drawings say about visibility, colour and
// opacity), view 2 the interactive view (the user's hide, show, select and transparency
// commands). Every other view's record starts as a copy of view 1's and follows it until the
// view is set on its own.
//
// Filters of the recursive setters: 0 reaches the object and all its descendants; 1 the object
// and, below it, only the parts; 2 to 7 only the drawings of one class (FilterSegments ...
// FilterRefFrames), which then change all of their own descendants.

#include <osg/Vec3d>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace ZEP {

using Vec3d = osg::Vec3d;
// An orientation as four Euler parameters, the scalar part first (e0, e1, e2, e3).
using EulerParameters = std::array<double, 4>;

inline constexpr int CommonView = 1;
inline constexpr int InteractiveView = 2;

inline constexpr int FilterAll = 0;
inline constexpr int FilterParts = 1;
inline constexpr int FilterSegments = 2;
inline constexpr int FilterMuscles = 3;
inline constexpr int FilterJoints = 4;
inline constexpr int FilterForces = 5;
inline constexpr int FilterKinMeasures = 6;
inline constexpr int FilterRefFrames = 7;

// The grey of a fresh record: the single-precision 0.6, as the drawings have always shown it.
inline constexpr double DefaultGrey = static_cast<double>(0.6f);

// The material part of a display record, handed over whole by SetMaterial.
struct MaterialBlock {
    Vec3d ambient{DefaultGrey, DefaultGrey, DefaultGrey};
    Vec3d diffuse{DefaultGrey, DefaultGrey, DefaultGrey};
    Vec3d specular{1.0, 1.0, 1.0};
    Vec3d emission{0.0, 0.0, 0.0};
    // A fraction of the largest shininess (128); a coloured object carries 90, which the
    // primitives clamp to the largest.
    double shininess = 0.7;
    // The alpha of all four colours; the transparency is 1 - opacity.
    double opacity = 1.0;
    bool operator==(const MaterialBlock&) const = default;
};

// How one scene object is shown in one view. A fresh record holds the common view's defaults.
struct ViewRecord {
    std::int32_t view = 0;
    Vec3d ambient{DefaultGrey, DefaultGrey, DefaultGrey};
    Vec3d diffuse{DefaultGrey, DefaultGrey, DefaultGrey};
    Vec3d specular{1.0, 1.0, 1.0};
    Vec3d emission{0.0, 0.0, 0.0};
    double shininess = 0.7;
    double opacity = 1.0;
    bool selected = false;
    bool visible = true;
    bool wireframe = false;
    // The record still follows the common view.
    bool followsCommon = true;

    MaterialBlock GetMaterial() const { return {ambient, diffuse, specular, emission, shininess, opacity}; }
    void SetMaterial(const MaterialBlock& block);
    bool operator==(const ViewRecord&) const = default;
};

// The records of one object by view index, in the order they were made. A composite of the
// model's scene holds two (the common view's and the interactive view's): those stand in the map
// itself, so that a scene of many objects makes its records without an allocation each; every
// further record has a block of its own. A reference to a record stays valid until the map is
// cleared or assigned to.
class ViewRecordMap {
public:
    using value_type = std::pair<std::int32_t, ViewRecord>;
    static constexpr std::size_t kInPlace = 2;

    template <bool IsConst> class Iterator {
    public:
        using Map = std::conditional_t<IsConst, const ViewRecordMap, ViewRecordMap>;
        using reference = std::conditional_t<IsConst, const value_type&, value_type&>;
        using pointer = std::conditional_t<IsConst, const value_type*, value_type*>;
        Iterator(Map* map, std::size_t index) : m_map(map), m_index(index) {}
        reference operator*() const { return m_map->At(m_index); }
        pointer operator->() const { return &m_map->At(m_index); }
        Iterator& operator++() {
            ++m_index;
            return *this;
        }
        bool operator==(const Iterator& other) const { return m_index == other.m_index; }
        bool operator!=(const Iterator& other) const { return m_index != other.m_index; }

    private:
        Map* m_map;
        std::size_t m_index;
    };
    using iterator = Iterator<false>;
    using const_iterator = Iterator<true>;

    ViewRecordMap() = default;
    ViewRecordMap(const ViewRecordMap& other) { *this = other; }
    ViewRecordMap& operator=(const ViewRecordMap& other);

    iterator begin() { return {this, 0}; }
    iterator end() { return {this, m_size}; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, m_size}; }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

    iterator find(std::int32_t view) { return {this, IndexOf(view)}; }
    const_iterator find(std::int32_t view) const { return {this, IndexOf(view)}; }
    bool contains(std::int32_t view) const { return IndexOf(view) != m_size; }
    // Adds the record unless the view has one; answers the view's record and whether it is new.
    std::pair<iterator, bool> emplace(std::int32_t view, const ViewRecord& record);
    // The view's record, a default one added first when the view has none.
    ViewRecord& operator[](std::int32_t view) { return emplace(view, ViewRecord{}).first->second; }
    // The view's record; the view must have one.
    ViewRecord& at(std::int32_t view);
    const ViewRecord& at(std::int32_t view) const;
    void clear();

private:
    value_type& At(std::size_t index) {
        return index < kInPlace ? m_inPlace[index].entry : *m_more[index - kInPlace];
    }
    const value_type& At(std::size_t index) const {
        return index < kInPlace ? m_inPlace[index].entry : *m_more[index - kInPlace];
    }
    std::size_t IndexOf(std::int32_t view) const {
        std::size_t index = 0;
        while (index < m_size && At(index).first != view)
            ++index;
        return index;
    }

    // A place for a record, left as it is until a record is made in it.
    union Slot {
        Slot() {}
        value_type entry;
    };
    static_assert(std::is_trivially_destructible_v<value_type>, "records are overwritten in place");

    std::array<Slot, kInPlace> m_inPlace;
    std::vector<std::unique_ptr<value_type>> m_more;
    std::size_t m_size = 0;
};

// A sphere that encloses part of a leaf's geometry; composites hand them up in their parent's
// coordinates. The level sorts out small details (requests with a minimum level skip them).
struct BoundingSphere {
    Vec3d centre{0.0, 0.0, 0.0};
    double radius = 0.0;
    double level = 0.0;
    bool operator==(const BoundingSphere&) const = default;
};

// An axis-aligned box, the largest coordinates first.
struct BoundingBox {
    Vec3d max{0.5, 0.5, 0.5};
    Vec3d min{-0.5, -0.5, -0.5};
};

// The interactive state of one linked scene object and of its linked descendants: an entry of
// the view-action history. A plain composite fills only the children, a linked one the name,
// the drawings the rest.
struct ViewState {
    std::optional<bool> interactiveVisible;
    bool selected = false;
    std::optional<double> interactiveOpacity;
    std::optional<bool> commonVisible;
    std::optional<double> commonOpacity;
    std::optional<bool> capturedVisible;
    std::optional<double> capturedOpacity;
    // The complete name of the mirrored language object.
    std::string name;
    std::vector<ViewState> children;
    bool operator==(const ViewState&) const = default;
};

} // namespace ZEP
