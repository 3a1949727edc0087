#pragma once
// AValueDependencyCache: tells an object cheaply whether anything one of its values depends on
// changed since the object last did its expensive work with it (a parametric function
// rebuilding its curve, a surface its geometry). It keeps, per dependency, the element count
// and a copy of the raw bytes of the dependency's data, and compares them with the current
// data. The comparison is on bytes: 0.0 becoming -0.0 counts as a change, a 3×2 matrix becoming
// 2×3 does not.
//
//   if (!cache.IsUpToDate()) { Rebuild(); cache.Refresh(); }

#include <cstdint>
#include <vector>

class KivValue;

class AValueDependencyCache {
public:
    // A cache of the dependencies of `value` (not owned), holding no entries yet.
    explicit AValueDependencyCache(const KivValue* value) : m_value(value) {}
    virtual ~AValueDependencyCache() = default;

    // True when the dependency list has as many entries as the cache and every dependency's data
    // has the cached element count and the cached bytes. A dependency that is not a value (or
    // none) counts as data without elements.
    virtual bool IsUpToDate() const;
    // Takes the current data of every dependency: in place when the list and the element counts
    // are unchanged, else the entries are built anew.
    virtual void Refresh();

private:
    const KivValue* m_value;
    std::vector<std::int64_t> m_counts;
    std::vector<std::vector<unsigned char>> m_bytes;
};
