#pragma once
// ADrawScene: the drawing objects below one root object (a model, or the object a view shows)
// and the hooks that keep them drawn: collected once, updated together with the drawing styles
// after a change, stepped after every step of a loaded model, reset when the model goes, and
// framed by the box of the visible ones. The application keeps one for the model
// (KivSceneHost::GetDrawScene); a chart view makes its own. The scene holds no lock: the model
// views take the scene container's lock around Update, Clear and ResetObjects.

#include <array>
#include <string>
#include <vector>

class KivDrawObject;
class KivObject;

class ADrawScene {
public:
    using Point = std::array<double, 3>;

    ADrawScene() = default;
    virtual ~ADrawScene() = default;
    ADrawScene(const ADrawScene&) = delete;
    ADrawScene& operator=(const ADrawScene&) = delete;

    // The object whose drawings the scene lists (not owned; null at first).
    void SetRoot(KivObject* root) { m_root = root; }
    KivObject* GetRoot() const { return m_root; }
    // The main file of the model the scene shows; empty unless its owner sets it.
    void SetModelName(std::string name) { m_modelName = std::move(name); }
    const std::string& GetModelName() const { return m_modelName; }
    bool IsCollected() const { return m_collected; }
    const std::vector<KivDrawObject*>& GetDrawObjects() const { return m_drawObjects; }

    // True when the model name is set and equals the loaded model's main-file path exactly.
    virtual bool IsCurrentModelScene() const;
    // Lists the root itself when it is a drawing, then every drawing made below it (depth first,
    // members in order, into real folders; see Update for those put off). Nothing without a root.
    virtual void Collect();
    // An empty list, not collected.
    virtual void Clear();
    // Collects when not collected yet (making the drawings put off); then every drawing style
    // below the root takes up its values (KivStyleDraw::NotifyStyleChanged), and after them every
    // listed drawing reads the model's geometry (ADrawObject::UpdateGeometry). Nothing without a root.
    virtual void Update();
    // The reset hook of every listed drawing (ADrawObject::FinishDrawingData), in list order.
    virtual void ResetObjects();
    // While a model is loaded: the step hook of every listed drawing that has one
    // (ADrawObject::UpdateDrawingData where StepsDrawingData), in list order; nothing otherwise.
    // The drawings with a step are noted when the scene collects, so a step visits no other.
    virtual void StepObjects();
    // The listed drawings that StepObjects steps, in list order.
    const std::vector<KivDrawObject*>& GetSteppedObjects() const { return m_steppedObjects; }
    // The box around the visible drawings ("Visible" On) whose boxes hold no NaN: starts from
    // max = (-1e10, -1e10, -1e10) and min = (1e10, 1e10, 1e10). Without a visible drawing, or
    // when the box is thinner than 1e-8 in every direction, the box of the model scene's root
    // takes its place, when this is the application's own draw scene and its scene is built;
    // otherwise the corners stay as they are. Always true.
    virtual bool GetBoundingBox(Point& max, Point& min);

private:
    // The application's scene root's box into the corners; false when there is none.
    bool GetSceneGraphBox(Point& max, Point& min);

    KivObject* m_root = nullptr;
    bool m_collected = false;
    std::vector<KivDrawObject*> m_drawObjects;
    std::vector<KivDrawObject*> m_steppedObjects;
    std::string m_modelName;
};
