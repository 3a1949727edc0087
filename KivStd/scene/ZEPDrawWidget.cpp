/*
 * Builds the rotate and translate drag widgets, keeps their handles on the model's target, and
 * passes drag events back to the language widgets. BuildWidget creates the widget, either on an
 * explicit call or from OnFirstShow, and Update then reads frame, target and offset and writes one
 * matrix into the transform. An event goes through PostWidgetEvent to HandleOutsideSceneLock,
 * which works in three steps: copy the widget's state into a record under the scene lock, let the
 * language widget work on the record without the lock, then replay the recorded answers on the
 * widget under the lock again.
 */
#include "KivStd/scene/ZEPDrawWidget.h"

#include "KivStd/scene/KivDrawWidgetLin.h"
#include "KivStd/scene/KivDrawWidgetRot.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/Parser/AData.h"
#include "RUzod/linalg/EulerParameters.h"
#include "core/AStdUsrMsg.h"
#include "core/LogSystem.h"
#include "zep/interaction/ZEPRotateWidget.h"
#include "zep/interaction/ZEPTranslateWidget.h"
#include "zep/scene/ZEPContainer.h"

#include <osg/MatrixTransform>

#include <exception>
#include <mutex>
#include <optional>
#include <string>

namespace ZEP {

namespace {

// EulerParameters holds the scalar part first, osg::Quat takes it last, so element 0 moves to the
// end: the identity {1, 0, 0, 0} becomes Quat(0, 0, 0, 1).
osg::Quat ToQuat(const EulerParameters& e) {
    return osg::Quat(e[1], e[2], e[3], e[0]);
}

Vec3d ToVec(const std::array<double, 3>& v) {
    return Vec3d(v[0], v[1], v[2]);
}

// The value of a 3-vector; null for none or one without three values.
std::optional<Vec3d> VectorValue(const KivVec3* vector) {
    // The tests run from left to right, so Data() is reached only for a vector that has data. More
    // than three values are accepted and the rest ignored, while MatrixRotation insists on exactly
    // nine.
    if (vector == nullptr || vector->GetData() == nullptr || vector->GetData()->GetCount() < 3)
        return std::nullopt;
    const AFloatData& data = vector->Data();
    return Vec3d(data[0], data[1], data[2]);
}

// The Euler parameters of a rotation matrix; none for one without nine values.
std::optional<EulerParameters> MatrixRotation(const KivMat33* matrix) {
    if (matrix == nullptr || matrix->GetData() == nullptr || matrix->GetData()->GetCount() != 9)
        return std::nullopt;
    double m[9];
    for (int i = 0; i < 9; ++i)
        m[i] = matrix->Data()[i];
    EulerParameters e{};
    RUzod::Amatrix2eulerpar(m, e.data());
    return e;
}

// The angles a number target shows on the rings: up to its first three values, 0 for the rest;
// none without values.
std::optional<std::array<double, 3>> TargetAngles(const KivFloat* target) {
    if (target == nullptr || target->GetData() == nullptr || target->GetData()->GetCount() == 0)
        return std::nullopt;
    const AFloatData& data = target->Data();
    // The array starts at zero and the loop stops at the shorter of the two lengths: a target
    // holding only 0.2 gives {0.2, 0, 0}, and one with five values gives its first three.
    std::array<double, 3> angles{};
    for (int i = 0; i < 3 && i < data.GetCount(); ++i)
        angles[static_cast<std::size_t>(i)] = data[i];
    return angles;
}

} // namespace

// --- Base --------------------------------------------------------------------------------------

ZEPDrawWidget::ZEPDrawWidget(ZEPContainer* container, ZEPCompositeObject* parent,
                             KivDrawWidgetBase* languageWidget, double maxDrawSize, double minDrawSize,
                             bool constructionFlag, bool part)
    : ZEPDrawObject(container, parent, languageWidget, constructionFlag, part),
      m_languageWidget(languageWidget), m_maxDrawSize(maxDrawSize), m_minDrawSize(minDrawSize) {}

ZEPDrawWidget::~ZEPDrawWidget() = default;

// True in a geometry rebuild even without a container; otherwise it depends on the container's
// widget pass. At other updates the subclasses leave the transform as it was and only run the base
// update.
bool ZEPDrawWidget::FollowsNow(bool rebuildGeometry) const {
    const ZEPContainer* container = GetContainer();
    return rebuildGeometry || (container != nullptr && container->IsWidgetUpdateRunning());
}

// --- Rotation ----------------------------------------------------------------------------------

ZEPDrawWidgetRot::ZEPDrawWidgetRot(ZEPContainer* container, ZEPCompositeObject* parent,
                                   KivDrawWidgetRot* languageWidget, double maxDrawSize, double minDrawSize,
                                   bool constructionFlag, bool part)
    : ZEPDrawWidget(container, parent, languageWidget, maxDrawSize, minDrawSize, constructionFlag, part),
      m_rotLanguageWidget(languageWidget) {}

ZEPDrawWidgetRot::~ZEPDrawWidgetRot() = default;

// A negative entry switches a ring off: axes {0, -1, 2} enable the first and third ring. The free
// rotation handle stays off whatever the axes are.
bool ZEPDrawWidgetRot::BuildWidget(bool, const std::array<int, 3>& axes, bool perAxis, int axisCode1,
                                   int axisCode2, int axisCode3) {
    RotateSettings settings;
    for (std::size_t k = 0; k < 3; ++k)
        settings.axisEnabled[k] = axes[k] >= 0;
    settings.freeEnabled = false;
    settings.perAxis = perAxis;
    settings.axisCodes = {axisCode1, axisCode2, axisCode3};
    auto widget =
        std::make_unique<ZEPRotateWidget>(GetContainer(), this, settings, GetMaxDrawSize(), GetMinDrawSize());
    // The raw pointer is taken before the move because AddWidget receives the ownership; m_widget
    // only refers to the widget and must not be deleted here.
    m_widget = widget.get();
    AddWidget(std::move(widget));
    // Without this registration the language widget would not hear of drags, so the target would
    // not follow the handles.
    if (GetLanguageWidget() != nullptr)
        m_widget->AddObserver(GetLanguageWidget()->GetObserver());
    SetShownOnce(true);
    return true;
}

// A widget that BuildWidget made earlier, with its own choice of rings, is kept. Only when there
// is none is the default one built, so a second call changes nothing.
bool ZEPDrawWidgetRot::OnFirstShow() {
    if (m_widget != nullptr)
        return true;
    BuildWidget(GetCurrentRecord().visible, {0, 1, 2}, false, 3, 3, 3);
    // The new widget has not been placed yet. Asking for a geometry rebuild brings an update for
    // which FollowsNow holds, and that update moves the handles to the target.
    if (ZEPContainer* container = GetContainer()) {
        SetCurrentView(container->GetCurrentView());
        container->SetRebuildGeometry(true);
        container->SetSceneChanged(true);
    }
    AttachPendingChildren();
    return true;
}

// Works in two stages: frame rotation and position are taken from the language widget even before
// a drag widget exists, and only with one are the target read and the matrix written. The base
// update at the end runs in each case.
void ZEPDrawWidgetRot::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    if (FollowsNow(rebuildGeometry) && m_rotLanguageWidget != nullptr) {
        SetRotation(m_rotLanguageWidget->GetDrawRotation());
        SetPosition(ToVec(m_rotLanguageWidget->GetDrawPosition()));
        if (m_widget != nullptr) {
            // The position source is optional: without a usable vector the widget keeps the
            // position it has.
            if (const std::optional<Vec3d> position = VectorValue(m_positionSource))
                m_widget->SetPosition(*position);
            // A matrix target takes precedence. When one is set but does not hold nine values, the
            // orientation stays as it is and the number target is not consulted.
            if (KivMat33* matrix = m_rotLanguageWidget->GetTargetMat33()) {
                if (const std::optional<EulerParameters> e = MatrixRotation(matrix))
                    m_widget->SetOrientation(*e);
            } else if (const std::optional<std::array<double, 3>> angles =
                           TargetAngles(m_rotLanguageWidget->GetTargetFloat())) {
                m_widget->SetAxisAngles((*angles)[0], (*angles)[1], (*angles)[2]);
            }
            // OSG multiplies row vectors from the left, so the leftmost factor acts first. With
            // the widget turned half a turn about z and placed at (2, 0, 0), and an unrotated
            // frame at (0, 0, 5), the handle point (1, 0, 0) goes to (-1, 0, 0), then (1, 0, 0),
            // and ends at (1, 0, 5). Swapping factors would swing the widget's position around the
            // wrong origin.
            GetTransform()->setMatrix(osg::Matrixd::rotate(ToQuat(m_widget->GetOrientation())) *
                                      osg::Matrixd::translate(m_widget->GetPosition()) *
                                      osg::Matrixd::rotate(ToQuat(GetRotation())) *
                                      osg::Matrixd::translate(GetPosition()));
        }
    }
    ZEPDrawObject::Update(rebuildGeometry, stateChanged, fullRedraw);
}

// --- Translation -------------------------------------------------------------------------------

ZEPDrawWidgetLin::ZEPDrawWidgetLin(ZEPContainer* container, ZEPCompositeObject* parent,
                                   KivDrawWidgetLin* languageWidget, double maxDrawSize, double minDrawSize,
                                   bool constructionFlag, bool part)
    : ZEPDrawWidget(container, parent, languageWidget, maxDrawSize, minDrawSize, constructionFlag, part),
      m_linLanguageWidget(languageWidget) {}

ZEPDrawWidgetLin::~ZEPDrawWidgetLin() = default;

// Plane handles need both of their axes and the free box needs all three: axes {0, -1, 2} give the
// x and z arrows and the xz plane, but neither the xy and yz planes nor the box.
bool ZEPDrawWidgetLin::BuildWidget(bool, const std::array<int, 3>& axes) {
    const bool x = axes[0] >= 0;
    const bool y = axes[1] >= 0;
    const bool z = axes[2] >= 0;
    const TranslateSettings settings{x, y, z, x && y, x && z, y && z, x && y && z};
    auto widget = std::make_unique<ZEPTranslateWidget>(GetContainer(), this, settings, GetMaxDrawSize(),
                                                       GetMinDrawSize());
    m_widget = widget.get();
    AddWidget(std::move(widget));
    if (GetLanguageWidget() != nullptr)
        m_widget->AddObserver(GetLanguageWidget()->GetObserver());
    SetShownOnce(true);
    return true;
}

// Works as for the rotation widget: an existing widget is kept, a missing one is built with all
// axes, and the requested rebuild then places it.
bool ZEPDrawWidgetLin::OnFirstShow() {
    if (m_widget != nullptr)
        return true;
    BuildWidget(GetCurrentRecord().visible, {0, 1, 2});
    if (ZEPContainer* container = GetContainer()) {
        SetCurrentView(container->GetCurrentView());
        container->SetRebuildGeometry(true);
        container->SetSceneChanged(true);
    }
    AttachPendingChildren();
    return true;
}

// Needs both the language widget and the drag widget before it touches the frame or the transform;
// until the drag widget is built only the base update runs.
void ZEPDrawWidgetLin::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    if (FollowsNow(rebuildGeometry) && m_linLanguageWidget != nullptr && m_widget != nullptr) {
        // The identity stands in when there is no rotation source or it lacks nine values. The
        // matrix below uses r rather than the widget's own orientation, so in that case the
        // handles line up with the frame's axes.
        EulerParameters r{1.0, 0.0, 0.0, 0.0};
        if (const std::optional<EulerParameters> e = MatrixRotation(m_rotationSource)) {
            r = *e;
            m_widget->SetOrientation(r);
        }
        SetRotation(m_linLanguageWidget->GetDrawRotation());
        SetPosition(ToVec(m_linLanguageWidget->GetDrawPosition()));
        // The target has to be set before the position is read back for the matrix; otherwise the
        // handles would lag one update behind it. Without a usable target the widget's last
        // position is drawn.
        if (const std::optional<Vec3d> target = VectorValue(m_linLanguageWidget->GetTargetVec3()))
            m_widget->SetPosition(*target);
        const Vec3d p = m_widget->GetPosition();
        // The offset is added in the frame's axes, after the widget's rotation and before the
        // frame's. It shifts only the drawing: the widget's own position stays equal to the
        // target.
        const Vec3d offset = VectorValue(m_positionSource).value_or(Vec3d(0.0, 0.0, 0.0));
        GetTransform()->setMatrix(
            osg::Matrixd::rotate(ToQuat(r)) * osg::Matrixd::translate(p) * osg::Matrixd::translate(offset) *
            osg::Matrixd::rotate(ToQuat(GetRotation())) * osg::Matrixd::translate(GetPosition()));
    }
    ZEPDrawObject::Update(rebuildGeometry, stateChanged, fullRedraw);
}

// --- Events --------------------------------------------------------------------------------------

namespace {

// What a rotate widget had accumulated when its event was handled, and what the language widget
// did with it, to be given back to the widget under the scene lock.
class RotateHandleRecord : public KivWidgetRotateHandle {
public:
    // Copies everything the handler may ask for, so that HandleEvent never has to touch the widget
    // while the scene lock is free. It must therefore be constructed under that lock.
    RotateHandleRecord(int state, const ZEPRotateWidget& widget)
        : m_state(state), m_rotation(widget.GetDragRotation()),
          m_ring(widget.GetActiveAxis()), m_angles{widget.GetAxisDragAngle(1), widget.GetAxisDragAngle(2),
                                                   widget.GetAxisDragAngle(3)} {}
    int GetEventState() const override { return m_state; }
    std::array<double, 4> GetAccumulatedRotation() const override { return m_rotation; }
    // Changes only the copy and notes the wish; the widget itself is reset in ApplyTo.
    void ResetAccumulatedRotation() override {
        m_rotation = {1.0, 0.0, 0.0, 0.0};
        m_reset = true;
    }
    int GetActiveRing() const override { return m_ring; }
    double GetRingAngle(int ring) const override {
        return ring >= 1 && ring <= 3 ? m_angles[static_cast<std::size_t>(ring - 1)] : 0.0;
    }
    // Keeps the remainder and the total taken: from a ring angle of 0.5, subtracting 0.2 leaves
    // 0.3 to read and records 0.2 for the widget. Rings count from 1, and a number outside 1 to 3
    // is ignored.
    void SubtractRingAngle(int ring, double angle) override {
        if (ring < 1 || ring > 3)
            return;
        m_angles[static_cast<std::size_t>(ring - 1)] -= angle;
        m_subtracted[static_cast<std::size_t>(ring - 1)] += angle;
    }
    void ShowOrientation(const std::array<double, 4>& e) override { m_orientation = e; }
    void ShowAngles(const std::array<double, 3>& angles) override { m_shownAngles = angles; }

    // Call it under the scene lock. The ring angles are given back as the amounts used and not as
    // remainders, because the widget may have been dragged further while the event was handled.
    void ApplyTo(ZEPRotateWidget& widget) const {
        if (m_reset)
            widget.ResetDragRotation();
        for (int ring = 1; ring <= 3; ++ring)
            if (m_subtracted[static_cast<std::size_t>(ring - 1)] != 0.0)
                widget.ReduceAxisDragAngle(ring, m_subtracted[static_cast<std::size_t>(ring - 1)]);
        if (m_orientation)
            widget.SetOrientation(*m_orientation);
        if (m_shownAngles)
            widget.SetAxisAngles((*m_shownAngles)[0], (*m_shownAngles)[1], (*m_shownAngles)[2]);
    }

private:
    int m_state;
    std::array<double, 4> m_rotation;
    int m_ring;
    std::array<double, 3> m_angles;
    bool m_reset = false;
    std::array<double, 3> m_subtracted{};
    std::optional<std::array<double, 4>> m_orientation;
    std::optional<std::array<double, 3>> m_shownAngles;
};

class TranslateHandleRecord : public KivWidgetTranslateHandle {
public:
    TranslateHandleRecord(int state, const ZEPTranslateWidget& widget) : m_state(state) {
        const Vec3d d = widget.GetDragTranslation();
        m_displacement = {d.x(), d.y(), d.z()};
    }
    int GetEventState() const override { return m_state; }
    std::array<double, 3> GetAccumulatedDisplacement() const override { return m_displacement; }
    // Several calls add up: of a displacement of 0.3 along x, consuming 0.1 twice leaves 0.1 and
    // records 0.2. The flag is separate from the amount, so consuming zero still leads to a
    // correction call on the widget.
    void ConsumeDisplacement(const std::array<double, 3>& d, bool) override {
        for (std::size_t i = 0; i < 3; ++i) {
            m_displacement[i] -= d[i];
            m_consumed[i] += d[i];
        }
        m_didConsume = true;
    }
    void ShowPosition(const std::array<double, 3>& position) override { m_position = position; }

    void ApplyTo(ZEPTranslateWidget& widget) const {
        // The handle gives up exactly what was applied, in its own axes. The handles move with
        // the target at the next widget pass, and the widget measures each step in the frame its
        // points were taken in: the next answer needs no shift.
        if (m_didConsume)
            widget.CorrectDragTranslation(ToVec(m_consumed), false);
        if (m_position)
            widget.SetPosition(ToVec(*m_position));
    }

private:
    int m_state;
    std::array<double, 3> m_displacement{};
    std::array<double, 3> m_consumed{};
    bool m_didConsume = false;
    std::optional<std::array<double, 3>> m_position;
};

// The widget pointer is only compared, never followed, so the question may be asked about a widget
// that no longer exists. Callers hold the scene lock, so that the answer still holds when they use
// the widget.
template <typename SceneObject, typename Widget>
bool IsCurrentWidget(KivDrawWidgetBase& language, Widget* widget) {
    auto* sceneObject = dynamic_cast<SceneObject*>(language.GetSceneComposite());
    return sceneObject != nullptr && sceneObject->GetWidget() == widget;
}

// Reads the widget under the scene lock, lets the language widget handle the event without it,
// and gives the result back under the lock; nothing when the widget is gone meanwhile.
template <typename SceneObject, typename Record, typename Language, typename Widget>
void HandleOutsideSceneLock(Language& language, Widget* widget, ZEPContainer* container, int state) {
    // The record has no default constructor and has to outlive the locked block, hence the
    // optional that is filled inside it.
    std::optional<Record> record;
    {
        // A default unique_lock owns nothing, so without a container the code runs unlocked and
        // the destructor has nothing to release.
        std::unique_lock<ZEPContainer> lock;
        if (container != nullptr)
            lock = std::unique_lock<ZEPContainer>(*container);
        if (!IsCurrentWidget<SceneObject>(language, widget))
            return;
        record.emplace(state, *widget);
    }
    // Both handlers return before ApplyTo, so nothing recorded so far reaches the widget and what
    // it has accumulated stays there for a later event. Neither kind of exception gets out to
    // whoever runs the task.
    try {
        language.HandleEvent(*record);
    } catch (const AUsrIO::AStdUsrMsg& message) {
        // The message was reported when it was raised; the drag goes on without this step.
        LogSystem::Instance().Log(
            "UI", "Model View Update: A drag could not be applied. " + message.ToString() + "\n", LogError);
        return;
    } catch (const std::exception& error) {
        LogSystem::Instance().Log(
            "UI", std::string("Model View Update: A drag could not be applied. ") + error.what() + "\n",
            LogError);
        return;
    }
    std::unique_lock<ZEPContainer> lock;
    if (container != nullptr)
        lock = std::unique_lock<ZEPContainer>(*container);
    // The check is repeated because the scene can change while the lock is free; the first answer
    // says nothing about the widget now.
    if (IsCurrentWidget<SceneObject>(language, widget))
        record->ApplyTo(*widget);
}

} // namespace

// The state is read now and captured by value, since the widget may be in another state when the
// task runs. The language widget is captured by reference and must still be alive then. Without a
// container there is no lock to wait for, and the task runs at once.
void PostWidgetEvent(KivDrawWidgetRot& languageWidget, ZEPRotateWidget& widget) {
    ZEPContainer* container = widget.GetContainer();
    const int state = widget.GetState();
    auto task = [&languageWidget, widgetPointer = &widget, container, state] {
        HandleOutsideSceneLock<ZEPDrawWidgetRot, RotateHandleRecord>(languageWidget, widgetPointer, container,
                                                                     state);
    };
    if (container != nullptr)
        container->RunWhenUnlocked(task);
    else
        task();
}

// The same path for translation; scene class and record type are named explicitly because they
// cannot be deduced from the arguments.
void PostWidgetEvent(KivDrawWidgetLin& languageWidget, ZEPTranslateWidget& widget) {
    ZEPContainer* container = widget.GetContainer();
    const int state = widget.GetState();
    auto task = [&languageWidget, widgetPointer = &widget, container, state] {
        HandleOutsideSceneLock<ZEPDrawWidgetLin, TranslateHandleRecord>(languageWidget, widgetPointer,
                                                                        container, state);
    };
    if (container != nullptr)
        container->RunWhenUnlocked(task);
    else
        task();
}

} // namespace ZEP
