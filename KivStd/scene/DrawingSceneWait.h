#pragma once
// DrawingSceneWait: what a drawing class whose hidden drawings leave their scene objects unbuilt
// (DrawingScenePutOff.h) keeps of one drawing's wait. The class's BuildSceneComposite asks PutOff
// first and builds nothing when it answers true; a scene object it builds while Waits() starts
// as built with the scene (DrawingScenePutOff::StartAsBuiltWithTheScene, or Start, then CatchUp
// once the member folders' scene objects are built); its GetSceneComposite answers SceneOf and
// its SetSceneComposite calls End first.

class KivDrawObject;

namespace ZEP {
class ZEPCompositeObject;
class ZEPObject;
} // namespace ZEP

class DrawingSceneWait {
public:
    // Leaves the drawing's scene object to `parent` when the drawing may wait and the parent takes
    // it (DrawingScenePutOff::PutOff, with the answers for the class filter `filter` that its scene
    // objects match); the drawing then holds no scene object. True when it does.
    bool PutOff(KivDrawObject& drawing, int filter, ZEP::ZEPCompositeObject* parent, bool part);
    // The drawing's scene object, built first when it waits.
    ZEP::ZEPObject* SceneOf(const KivDrawObject& drawing) const;
    // Stores the scene object just built for the drawing (its SetSceneComposite) and starts it:
    // as built with the scene when it waited (DrawingScenePutOff::StartAsBuiltWithTheScene), else
    // at the drawing's opacity and shown in every view when Visible is On, both read without
    // making the members put off. True when it waited: the caller catches it up
    // (DrawingScenePutOff::CatchUp) once the member folders' scene objects are built.
    bool Start(KivDrawObject& drawing, ZEP::ZEPCompositeObject& sceneObject);
    // The drawing's scene object is set: none waits.
    void End() { m_waits = false; }
    bool Waits() const { return m_waits; }

private:
    bool m_waits = false;
};
