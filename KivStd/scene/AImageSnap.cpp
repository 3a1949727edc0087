#include "KivStd/scene/AImageSnap.h"

#include "KivStd/scene/KivCamera.h"
#include "Kivlang/FileMessages.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/ObjectMessages.h"
#include "Kivlang/SystemMessages.h"
#include "core/AStdUsrMsg.h"
#include "core/CrashHandler.h"
#include "core/LogPrintf.h"
#include "zep/output/AOffscreenRenderer.h"
#include "zep/output/WriteImageFile.h"
#include "zep/scene/ZEPContainer.h"
#include "zep/scene/ZEPView.h"

#include <osg/Matrixd>
#include <osg/Quat>

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

namespace {

// Logs a failure of a render or of the viewport update: a user message with the step's text
// below it, any other exception as an unknown error of the module.
void LogFailure(const char* module, const char* step) {
    try {
        throw;
    } catch (const AUsrIO::AStdUsrMsg& message) {
        AUsrIO::AUsrMsg::WriteToLog(message);
        LogPrintf(message.GetLogTarget(), "  %s\n", step);
        std::fflush(stdout);
    } catch (...) {
        const std::optional<std::string> text = GetCurrentExceptionMessage();
        AUsrIO::AUsrMsg::WriteToLog(ASystemMessages::AError_UnknownError(
            text ? std::optional<std::string_view>(*text) : std::nullopt, module, step));
    }
}

} // namespace

AImageSnap::AImageSnap(KivCamRecorder& recorder, int width, int height, int samples, bool alpha)
    : m_width(width), m_height(height), m_alpha(alpha), m_samples(samples), m_recorder(&recorder) {}

AImageSnap::~AImageSnap() {
    Shutdown();
}

bool AImageSnap::EnsureRenderer(ZEP::ZEPContainer* container) {
    if (m_tried)
        return m_usable;
    m_tried = true;
    m_renderer = std::make_unique<ZEP::AOffscreenRenderer>(m_width, m_height, m_alpha, m_samples);
    m_usable = m_renderer->CreateContext();
    if (!m_usable) {
        m_renderer.reset();
        KivErrorInObject_IncompleteCodedError(m_recorder, NoContextText, AUsrIO::Error)
            .Report(__FILE__, __LINE__);
        return false;
    }
    if (container != nullptr)
        m_renderer->AttachScene(*container);
    return true;
}

void AImageSnap::Record(ZEP::ZEPView& view, ZEP::ZEPContainer* container, KivViewStateSource* viewStates) {
    KivCamera* camera = m_recorder->GetCamera();
    if (camera == nullptr)
        return;
    camera->GetView(view);
    const std::string path(m_recorder->GetFileName().GetFileName().GetView());
    const std::size_t dot = path.rfind('.');
    const std::string_view extension =
        dot == std::string::npos ? std::string_view() : std::string_view(path).substr(dot + 1);
    if (container == nullptr)
        return;
    // Without a source of view states (no container to count them) the camera renders the model's.
    container->SetCurrentView(viewStates != nullptr ? camera->GetRenderViewState(*viewStates)
                                                    : KivCamera::kModelViewState);
    if (const char* failure = Snap(*container, view, path, extension))
        AErrorInFile(static_cast<const KivValue*>(&m_recorder->GetFileName()), failure, std::nullopt, true)
            .Report(__FILE__, __LINE__);
}

const char* AImageSnap::Snap(ZEP::ZEPContainer& container, ZEP::ZEPView& view, std::string_view path,
                             std::string_view extension) {
    if (!EnsureRenderer(&container))
        return nullptr;
    // A renderer made while there was no container (its build failed) shows the scene once
    // there is one.
    if (m_renderer->GetScene() == nullptr)
        m_renderer->AttachScene(container);
    // The record's viewport becomes the picture.
    const ZEP::ZEPSnapFrame frame = view.Snap(m_width, m_height);
    if (!UpdateViewportObjects(container, view))
        return nullptr;
    if (!RenderFrame(frame))
        return nullptr;
    return ZEP::WriteImageFile(*m_renderer->GetImage(), path, extension);
}

bool AImageSnap::UpdateViewportObjects(ZEP::ZEPContainer& container, const ZEP::ZEPView& view) {
    ZEP::ViewportState state;
    const osg::Quat rotation(view.orientation[1], view.orientation[2], view.orientation[3],
                             view.orientation[0]);
    const ZEP::Vec3d centre(view.centre[0], view.centre[1], view.centre[2]);
    state.eyePosition = centre + rotation * ZEP::Vec3d(0.0, 0.0, view.distance);
    state.rotation = {view.orientation[0], view.orientation[1], view.orientation[2], view.orientation[3]};
    // A perspective picture shows focalHeight at focalDistance, so its height grows with the eye's
    // distance; an orthographic one shows focalHeight whatever the distance (ZEPView::Snap). The
    // width the viewport-dependent objects take, distance times the ratio, is then the height the
    // picture shows at its centre.
    const bool orthographic = view.perspective != 1 && view.distance > 0.0f;
    state.heightToDistance = static_cast<double>(view.focalHeight) /
                             (orthographic ? static_cast<double>(view.distance) : view.focalDistance);
    state.lookAtCentre = centre;
    state.perspective = view.perspective == 1;
    state.viewportWidth = static_cast<int>(view.viewportWidth);
    state.viewportHeight = static_cast<int>(view.viewportHeight);
    state.focalHeight = view.focalHeight;
    container.SetCameraState(state);
    container.SetEyePosition(state.eyePosition);
    container.SetHeightToDistance(state.heightToDistance);
    container.SetPerspective(state.perspective);
    container.SetLookAtCentre(state.lookAtCentre);
    if (!container.IsViewportPassEnabled() ||
        !ZEP::ViewportStateChanged(state, container.GetViewportCameraState()))
        return true;
    try {
        container.SetViewportUpdateRunning(true);
        container.UpdateRoot(false, false, false);
        container.SetViewportUpdateRunning(false);
        container.SetViewportCameraState(state);
        return true;
    } catch (...) {
        container.SetViewportUpdateRunning(false);
        LogFailure("Offscreen View Update Error",
                   "Model view viewport dependent objects could not be updated.");
    }
    return false;
}

bool AImageSnap::RenderFrame(const ZEP::ZEPSnapFrame& frame) {
    if (!EnsureRenderer(nullptr) || m_renderer == nullptr)
        return false;
    try {
        const osg::Vec4 clear(frame.background[0], frame.background[1], frame.background[2], 0.0f);
        return m_renderer->RenderFrame(ZEP::SnapProjectionMatrix(frame), ZEP::SnapViewMatrix(frame), clear);
    } catch (...) {
        LogFailure("ImageSnap was unable to generate image.", "CamRecorder ImageSnap");
    }
    return false;
}

void AImageSnap::Shutdown() {
    if (m_renderer != nullptr)
        m_renderer->Shutdown();
    m_renderer.reset();
}

void RecordCameraImages(const std::vector<std::unique_ptr<AImageSnap>>& snaps,
                        const std::function<ZEP::ZEPContainer*()>& sceneContainer,
                        const std::function<KivViewStateSource*()>& viewStates) {
    // One record for the whole step, which every recorder's camera fills anew.
    ZEP::ZEPView view;
    std::unique_lock<ZEP::ZEPContainer> sceneLock;
    for (const std::unique_ptr<AImageSnap>& snap : snaps) {
        KivCamRecorder& recorder = snap->GetRecorder();
        auto& counter = recorder.GetCounter().Data()[0];
        if (recorder.GetResetTrig().IsOn())
            counter = 0;
        if (!recorder.GetTrig().IsOn())
            continue;
        ZEP::ZEPContainer* container = snap->IsTried() ? nullptr : sceneContainer();
        if (!snap->EnsureRenderer(container))
            continue;
        if (container == nullptr)
            container = sceneContainer();
        // A container that this step made is locked from here on, as one that existed before.
        if (container != nullptr && !sceneLock.owns_lock())
            sceneLock = std::unique_lock<ZEP::ZEPContainer>(*container);
        snap->Record(view, container, container != nullptr ? viewStates() : nullptr);
        ++counter;
    }
}
