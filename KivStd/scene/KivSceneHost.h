#pragma once
// KivSceneHost: what the application offers the scene's users below it (the draw scene, the
// standard-view registry, the model-view definitions' "Set View"): the one scene container of the
// model, shared by every model view and the camera recorders. The standard application
// (KivStdApp) is the host; without a standard application there is none.

#include <string>

namespace ZEP {
class ZEPContainer;
}

class ADrawScene;

class KivSceneHost {
public:
    virtual ~KivSceneHost() = default;

    // The container, built with the model's scene on the first call after a load; null when the
    // build failed.
    virtual ZEP::ZEPContainer* GetSceneContainer() = 0;
    // The container as it is, null before the first GetSceneContainer.
    virtual ZEP::ZEPContainer* PeekSceneContainer() const = 0;
    // A scene was built in the container at least once.
    virtual bool IsSceneBuilt() const = 0;
    // The drawing objects of the loaded model.
    virtual ADrawScene& GetDrawScene() = 0;
    // Writes what the model views draw of the model, where it stands now, to a file whose format
    // follows the name's extension: "x3d" an X3D document, "wrl" or "vrml" a VRML 2.0 file, any
    // other a scene file of OpenSceneGraph ("osgt", "osgb", "osg", ...). The file replaces an
    // earlier one only when it is complete. A failure is reported and answers false, with what
    // failed in `failure`. A host without a model scene exports nothing.
    virtual bool ExportScene(const std::string& path, std::string& failure);

    // The running application's host; null when the application is no scene host.
    static KivSceneHost* Get();
};
