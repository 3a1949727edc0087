#pragma once
// How the model's folders mirror themselves into a scene. A folder whose subtree draws
// something (KivFolder::DrawsAnything) gets a scene object under its owner's: the drawing
// classes build their own (KivFolder::BuildSceneComposite), every other folder a ZEPComposite
// linked to it. Each folder stores the scene object it got (KivFolder::SetSceneComposite).
//
// The two scene builders give a container its tree: a root with the model sub-root and the
// overlay sub-root. The model scene mirrors the whole model (the model root is linked to the
// main folder "Main"), the single-object scene one language object. Their caller hands them the
// model's main folder, which the container keeps (ZEPContainer::SetModelFolder): the scene
// reaches the model through nothing else. The overlay sub-root is the
// scene's viewing aids (ZEPViewAids.h), all hidden in the common view: the overlay text, the
// global reference (model scene only), the pivot point, the trackball and the zoom box
// (single-object scene only). The composites of both show their bounding spheres as spheres
// (ZEPPrimitiveSphere.h, MakeBoundingSphereMarker).
// Both run on an empty container (ZEPContainer::ClearScene) under the scene lock, taken by
// their caller, and answer true.

class KivFolder;
class KivObject;

namespace ZEP {

class ZEPCompositeObject;
class ZEPContainer;
class ZEPObject;

// The folder's scene object, built under `parent` (which the caller adds it to with AddChild);
// null when the folder left it to `parent` to build when needed (ZEPCompositeObject::PutOffChild).
ZEPObject* BuildScene(KivFolder& folder, ZEPContainer* container, ZEPCompositeObject* parent, bool part);

// Adds to `composite` the scene objects of the folder's member folders that draw something, in
// member order (a drawing calls it for its own member folders).
void BuildMemberScenes(KivFolder& folder, ZEPContainer* container, ZEPCompositeObject& composite);

// The whole model under `main`, the model's main folder (an empty model root without one).
bool BuildModelScene(ZEPContainer* container, KivFolder* main);
// The object's own scene under the model root (nothing for a null object or one that is no
// folder); the model root mirrors no folder, and `modelFolder`, the model's main folder when
// given, is the one the container's definitions and view history walk.
bool BuildObjectScene(ZEPContainer* container, KivObject* object, KivFolder* modelFolder = nullptr);

} // namespace ZEP
