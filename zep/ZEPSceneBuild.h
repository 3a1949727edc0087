#pragma once
// How the model's folders mirror themselves into a scene. A folder whose subtree draws
// something (CountSceneObjects above 0) gets a scene object under its owner's: the drawing
// classes build their own (KivFolder::BuildSceneComposite), every other folder a ZEPComposite
// linked to it. Each folder stores the scene object it got (KivFolder::SetSceneComposite).

class KivFolder;

namespace ZEP {

class ZEPCompositeObject;
class ZEPContainer;
class ZEPObject;

// The folder's scene object, built under `parent` (which the caller adds it to with AddChild).
ZEPObject* BuildScene(KivFolder& folder, ZEPContainer* container, ZEPCompositeObject* parent, bool part);

// Adds to `composite` the scene objects of the folder's member folders that draw something, in
// member order (a drawing calls it for its own member folders).
void BuildMemberScenes(KivFolder& folder, ZEPContainer* container, ZEPCompositeObject& composite);

} // namespace ZEP
