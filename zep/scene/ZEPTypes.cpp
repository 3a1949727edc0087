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
    ViewRecordMap records(8);
    records.max_load_factor(1.0f);
    return records;
}

} // namespace ZEP
