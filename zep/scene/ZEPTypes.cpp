#include "zep/scene/ZEPTypes.h"

namespace ZEP {

void ViewRecord::SetMaterial(const MaterialBlock& block) {
    ambient = block.ambient;
    diffuse = block.diffuse;
    specular = block.specular;
    emission = block.emission;
    shininess = block.shininess;
    opacity = block.opacity;
}

ViewRecordMap MakeViewRecordMap() {
    ViewRecordMap records;
    records.max_load_factor(1.0f);
    // Buckets for eight records made once: the first records go in without a rehash.
    records.reserve(8);
    return records;
}

} // namespace ZEP
