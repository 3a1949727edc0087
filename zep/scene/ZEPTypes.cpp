/*
 * Copies material into a display record and keeps the per-view record map, whose first kInPlace
 * records live in the map itself and the rest in separate blocks. m_size alone decides which slots
 * count as records.
 */
#include "zep/scene/ZEPTypes.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <string>

namespace ZEP {

void ViewRecord::SetMaterial(const MaterialBlock& block) {
    ambient = block.ambient;
    diffuse = block.diffuse;
    specular = block.specular;
    emission = block.emission;
    shininess = block.shininess;
    opacity = block.opacity;
}

ViewRecordMap& ViewRecordMap::operator=(const ViewRecordMap& other) {
    if (&other == this)
        return *this;
    const std::size_t inPlace = std::min(other.m_size, kInPlace);
    for (std::size_t index = 0; index < inPlace; ++index)
        new (&m_inPlace[index].entry) value_type(other.m_inPlace[index].entry);
    // Blocks already there are assigned to, not replaced, and surplus ones go with the resize:
    // from four records to three, m_more shrinks from two blocks to one.
    m_more.resize(other.m_more.size());
    for (std::size_t index = 0; index < other.m_more.size(); ++index) {
        if (m_more[index] == nullptr)
            m_more[index] = std::make_unique<value_type>(*other.m_more[index]);
        else
            *m_more[index] = *other.m_more[index];
    }
    m_size = other.m_size;
    return *this;
}

std::pair<ViewRecordMap::iterator, bool> ViewRecordMap::emplace(std::int32_t view, const ViewRecord& record) {
    if (const std::size_t index = IndexOf(view); index != m_size)
        return {iterator(this, index), false};
    if (m_size < kInPlace)
        new (&m_inPlace[m_size].entry) value_type(view, record);
    else
        m_more.push_back(std::make_unique<value_type>(view, record));
    // The iterator takes the index before the increment: a third record gets index 2, which At
    // finds in m_more[0].
    return {iterator(this, m_size++), true};
}

ViewRecord& ViewRecordMap::at(std::int32_t view) {
    return const_cast<ViewRecord&>(std::as_const(*this).at(view));
}

const ViewRecord& ViewRecordMap::at(std::int32_t view) const {
    const std::size_t index = IndexOf(view);
    if (index == m_size)
        throw std::out_of_range("no record of view " + std::to_string(view));
    return At(index).second;
}

void ViewRecordMap::clear() {
    m_more.clear();
    // In-place records need no destructor call, so a size of 0 drops them.
    m_size = 0;
}

} // namespace ZEP
