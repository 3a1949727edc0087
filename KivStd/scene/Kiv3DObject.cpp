/*
 * Supplies the default answers that a 3-D object of the model gives to the scene: where it is
 * drawn, how it is turned, how much it draws and which drawings belong to it. Subclasses override
 * the position, axes and Euler parameter getters, and the draw queries derive their results from
 * those, falling back to the origin and no rotation. BuildSceneComposite mirrors the object as a
 * composite and then builds its members beneath it. The default drawing size is one value shared
 * by all objects.
 */
#include "KivStd/scene/Kiv3DObject.h"

#include "KivStd/scene/KivDrawObject.h"
#include "KivStd/scene/ZEP3DObject.h"
#include "RUzod/linalg/EulerParameters.h"
#include "zep/interaction/ZEPSceneBuild.h"

#include <algorithm>

namespace {

// The model's characteristic length; worker thread only, as the model itself.
double g_defaultDrawSize = 0.0;

} // namespace

// The hash set decides whether the object is new and the vector records the order, so both must
// change together. Inserting A, B, A leaves the order A, B, and the third call answers false.
bool KivDrawObjectSet::Insert(KivDrawObject* drawObject) {
    if (drawObject == nullptr || !m_members.insert(drawObject).second)
        return false;
    m_ordered.push_back(drawObject);
    return true;
}

bool KivDrawObjectSet::Contains(const KivDrawObject* drawObject) const {
    return m_members.count(drawObject) != 0;
}

void KivDrawObjectSet::clear() {
    m_ordered.clear();
    m_members.clear();
}

Kiv3DObject::Kiv3DObject(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivConfigFolder(owner, name, std::move(spec)) {}

Kiv3DObject::Kiv3DObject(KivFolder* owner, const ACollectedStr& name, MemberSpec spec, CountersPutOff putOff)
    : KivConfigFolder(owner, name, std::move(spec), putOff) {}

// Classes are compared through the runtime descriptors, and the static cast is made only after the
// descriptor shows that the object derives from Kiv3DObject.
Kiv3DObject* Kiv3DObject::DynamicCast(KivObject* object) {
    if (object == nullptr)
        return nullptr;
    // Asked of every drawing's owner at its configuration and in the scene's walks: the
    // descriptor is looked up once.
    static const KivRuntimeClass* const objectClass = Kiv3DObject::GetRuntimeClass();
    const KivRuntimeClass* runtimeClass = object->GetDynamicRuntimeClass();
    if (runtimeClass == nullptr || !runtimeClass->IsDerivedFrom(objectClass))
        return nullptr;
    return static_cast<Kiv3DObject*>(object);
}

const Kiv3DObject* Kiv3DObject::DynamicCast(const KivObject* object) {
    return DynamicCast(const_cast<KivObject*>(object));
}

std::array<double, 3> Kiv3DObject::GetDrawPosition() const {
    const double* position = GetPosition();
    if (position == nullptr)
        return {0.0, 0.0, 0.0};
    return {position[0], position[1], position[2]};
}

std::array<double, 4> Kiv3DObject::GetDrawRotation() const {
    const double* axes = GetAxes();
    // The axes decide alone: without them the object is drawn unrotated even if it keeps Euler
    // parameters.
    if (axes == nullptr)
        return {1.0, 0.0, 0.0, 0.0};
    std::array<double, 4> euler{};
    // Kept parameters win over the matrix, so a class that keeps them must bring them in line
    // after changing its axes, or it is drawn with the old rotation.
    if (const double* kept = GetEulerParameters())
        std::copy(kept, kept + 4, euler.begin());
    else
        RUzod::Amatrix2eulerpar(axes, euler.data());
    return euler;
}

int Kiv3DObject::CountDrawables() const {
    // The base class version is named explicitly because this class overrides CountSceneObjects to
    // call CountDrawables, and the plain call would recurse without end. An object with a position
    // whose member folders count 2 answers 3.
    return (GetPosition() != nullptr ? 1 : 0) + KivFolder::CountSceneObjects();
}

bool Kiv3DObject::DrawsAnything() const {
    // Testing the position first spares the walk through the members.
    return GetPosition() != nullptr || CountDrawables() > 0;
}

void Kiv3DObject::AddDrawObjects(KivDrawObjectSet& drawObjects) {}

void Kiv3DObject::CollectOwnDrawObjects(KivDrawObjectSet& drawObjects) {
    // For an object that is no drawing the cast gives null, which Insert ignores.
    drawObjects.Insert(KivDrawObject::DynamicCast(this));
    // A member put off in place (a constraint's reaction) is no drawing: it is left unmade.
    // A value (most members) is no drawing.
    for (KivObject* member : HasMembersPutOff() ? GetMembers() : GetMembersMade()) {
        if (member->IsValue())
            continue;
        KivDrawObject* drawing = KivDrawObject::DynamicCast(member);
        if (drawing != nullptr && !drawing->IsBuiltIn())
            drawObjects.Insert(drawing);
    }
}

double Kiv3DObject::GetDrawSize() const {
    return g_defaultDrawSize;
}

double Kiv3DObject::GetDefaultDrawSize() {
    return g_defaultDrawSize;
}

void Kiv3DObject::SetDefaultDrawSize(double size) {
    g_defaultDrawSize = size;
}

ZEP::ZEPObject* Kiv3DObject::BuildSceneComposite(ZEP::ZEPContainer* container,
                                                 ZEP::ZEPCompositeObject* parent, bool part) {
    auto* sceneObject = new ZEP::ZEP3DObject(container, parent, false, part);
    sceneObject->SetObject(this);
    // Stored before the members are built, so that a member asking its owner for the scene object,
    // as DrawingScenePutOff::BuildWaiting does, finds this one.
    SetSceneComposite(sceneObject);
    ZEP::BuildMemberScenes(*this, container, *sceneObject);
    return sceneObject;
}
