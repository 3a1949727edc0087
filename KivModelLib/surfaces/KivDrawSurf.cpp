/*
 * Draws a triangle surface in the model view and exports it as STL or VRML. The mesh of the file
 * is not scaled in place: RebuildOwnSurface makes a scaled and transformed copy when one is
 * needed, and m_currentSurface points to whichever of the two is drawn. The static class makes
 * that choice in CountDesignUpdate, the dynamic one rebuilds when its "UpdDynShape" counter is
 * evaluated. Both rely on ConfigureHook having set the file mesh and the transform. ExportSurface
 * gathers its arguments and lets WriteSTL work from a fresh copy of the file mesh, whereas
 * WriteVrml writes the surface currently drawn.
 */
#include "KivModelLib/surfaces/KivDrawSurf.h"

#include "KivModelLib/surfaces/KivFunSurface.h"
#include "KivModelLib/surfaces/KivSurfFile.h"
#include "KivModelLib/surfaces/ZEPDrawSurf.h"
#include "KivModelLib/surfaces/ZEPPrimitiveGeometry.h"
#include "KivStd/functions/KivFunTransform3D.h"
#include "KivStd/values/KivRGBs.h"
#include "KivStd/values/RaiseFatal.h"
#include "Kivlang/AClassOperations.h"
#include "Kivlang/AValueDependencyCache.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/FileMessages.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/IADataList.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivPick.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/ObjectMessages.h"
#include "RUzod/geometry/KivSurfFile.h"
#include "RUzod/linalg/EulerParameters.h"
#include "core/FileReplacement.h"
#include "core/LogStream.h"
#include "core/ProgramArgOption.h"
#include "zep/interaction/ZEPSceneBuild.h"
#include "zep/output/ZEPExport.h"
#include "zep/scene/ZEPContainer.h"

#include <boost/numeric/conversion/cast.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>

namespace {

constexpr const char* kDynUpdateDeprecated =
    "DynUpdateOnOff is deprecated. Dynamic shape updating is no longer "
    "available in KivDrawSurf. Please use KivDrawSurfDynShape.";
constexpr const char* kSaving = "Saving surface file...";
constexpr const char* kCanceled = "...saving canceled\n";

// A null pointer yields the identity, so a drawing without a frame goes through the same
// arithmetic as one with a frame.
std::array<double, 9> MatrixOf(const double* m) {
    std::array<double, 9> r{1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (m != nullptr)
        std::copy(m, m + 9, r.begin());
    return r;
}

// A null pointer yields the zero vector, the neutral offset that matches the identity from
// MatrixOf.
std::array<double, 3> VectorOf(const double* v) {
    std::array<double, 3> r{0, 0, 0};
    if (v != nullptr)
        std::copy(v, v + 3, r.begin());
    return r;
}

// a b, row-major 3 × 3.
std::array<double, 9> Multiply(const std::array<double, 9>& a, const std::array<double, 9>& b) {
    // The braces zero the result, which the inner loop needs because it accumulates with +=.
    // Applied to a vector, the product turns by b first and by a second.
    std::array<double, 9> r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                r[3 * i + j] += a[3 * i + k] * b[3 * k + j];
    return r;
}

std::array<double, 3> Apply(const std::array<double, 9>& m, const std::array<double, 3>& v) {
    std::array<double, 3> r{};
    for (int i = 0; i < 3; ++i)
        r[i] = m[3 * i] * v[0] + m[3 * i + 1] * v[1] + m[3 * i + 2] * v[2];
    return r;
}

// Reads a number from the start of the text, as the operations' number arguments are read.
bool ReadNumber(const std::string& text, double& value) {
    const char* begin = text.c_str();
    char* end = nullptr;
    const double read = std::strtod(begin, &end);
    // strtod leaves end at begin when it finds no number, and value then stays untouched. Trailing
    // text is accepted, so "2.5 mm" reads as 2.5. "inf" and "nan" also count as read, which is why
    // the callers test for finiteness themselves.
    if (end == begin)
        return false;
    value = read;
    return true;
}

// A scaling factor the export can use: finite and not zero.
bool UsableFactor(double factor) {
    return std::isfinite(factor) && factor != 0.0;
}

// The factor as the log writes it, for a message about it.
std::string FormatFactor(double factor) {
    std::ostringstream text;
    text << factor;
    return text.str();
}

} // namespace

// Writes the surface in the coordinates of its own frame (local) or of the global system. It works
// on a clone, so the caller's surface keeps its coordinates. Returns what the STL writer reports
// and throws NonFiniteCoordinate before anything reaches the stream.
bool WritePlacedSurfaceSTL(std::ostream& out, const RUzod::CKivSurfFile& surface,
                           const SurfacePlacement& placement, bool local, double factor,
                           const std::string& solidName) {
    const std::unique_ptr<RUzod::CKivSurfFile> copy = RUzod::CKivSurfFile::Clone(surface);
    // Rotation has to precede translation, since the offset is given in the frame and must not be
    // turned by relRot. With a quarter turn about z and relPos (1, 0, 0), the vertex (1, 0, 0)
    // goes to (0, 1, 0) and then to (1, 1, 0).
    copy->Rotate(placement.relRot.data());
    copy->Translate(placement.relPos.data());
    if (!local) {
        copy->Rotate(placement.frameRot.data());
        copy->Translate(placement.framePos.data());
    }
    // The factor comes after the placement and therefore scales the offsets as well: with factor
    // 1000, a vertex at 0.01 moved by 0.1 is written at 110, not at 10.1.
    const double factors[3] = {factor, factor, factor};
    copy->Scale(factors);
    // The geometry is updated once the last change to the vertices is made, so that the writer
    // does not work with data derived from the old coordinates.
    copy->UpdateGeometry();
    const double* vertices = copy->GetVertices();
    // The test follows the scaling because finite input can still overflow there: 1e200 times a
    // factor of 1e200 is infinite.
    for (int i = 0; i < 3 * copy->GetNumVertices(); ++i)
        if (!std::isfinite(vertices[i]))
            throw ZEP::NonFiniteCoordinate(solidName);
    return copy->WriteSTLText(out, solidName.c_str(), "%25.15e");
}

// --- KivDrawSurf ---------------------------------------------------------------------------------

KivDrawSurf::KivDrawSurf(KivFolder* owner, const ACollectedStr& name, MemberSpec spec, bool dynamicMode)
    : KivDrawObjectRigidFormatted(owner, name, std::move(spec)),
      m_fileName(CreateMember<KivSurfFileVar>(this, "FileName", InitDemand::Obligatory, EvalMoment::Const)),
      m_relPos(CreateMember<KivVec3>(this, "RelPos", InitDemand::Optional, EvalMoment::RuntimeVar)),
      m_relRotMat(CreateMember<KivMat33>(this, "RelRotMat", InitDemand::Optional, EvalMoment::RuntimeVar)),
      m_dynUpdateOnOff(
          CreateMember<KivSwitchVar>(this, "DynUpdateOnOff", InitDemand::Optional, EvalMoment::Const)),
      m_getVertices(
          CreateMember<KivFunSurfVertices>(this, "GetVertices", InitDemand::Denied, EvalMoment::NotDefined)),
      m_transformPick(KivPick<KivFunTransform3D, KivPick_PickPolicy<KivFunTransform3D>>::Create(this)),
      m_dynamicMode(dynamicMode) {
    GetExpectedMembers().Expect(KivFunTransform3D::GetRuntimeClass(), 0, 1, 0);
    // These defaults leave the file's coordinates unchanged. RelRotMat is row-major, so the
    // identity has its ones at elements 0, 4 and 8.
    for (int i = 0; i < 3; ++i) {
        GetRGB().Data()[i] = 0.65;
        GetScaleXYZ().Data()[i] = 1.0;
        m_relPos->Data()[i] = 0.0;
        for (int j = 0; j < 3; ++j)
            m_relRotMat->Data()[3 * i + j] = i == j ? 1.0 : 0.0;
    }
    m_dynUpdateOnOff->GetMemberSpec().SetAccess(AccessLevel::Deprecated, kDynUpdateDeprecated);
    m_dynUpdateOnOff->SetOn(false);
    // In dynamic mode the vertex function follows "UpdDynShape" instead, which the derived
    // constructor sets up once that member exists.
    if (!m_dynamicMode)
        m_getVertices->FollowOwnerValue(&GetDesignCounter());
}

KivDrawSurf::~KivDrawSurf() = default;

RUzod::CKivSurfFile* KivDrawSurf::GetCurrentSurface() const {
    return m_currentSurface;
}

// Having a copy is not enough: m_ownSurface stays allocated when CountDesignUpdate returns to the
// file's mesh, so the pointer being drawn is compared too.
bool KivDrawSurf::UsesOwnSurface() const {
    return m_ownSurface != nullptr && m_currentSurface == m_ownSurface.get();
}

void KivDrawSurf::ConfigureHook() {
    // The file member finishes its load step before its mesh is fetched. From here until the first
    // rebuild the file's own mesh is the one drawn.
    m_fileName->DoLoadPostProcess();
    m_currentSurface = m_fileName->GetMesh(0);
    KivDrawObjectRigidFormatted::ConfigureHook();
    KivFunTransform3D* transform = m_transformPick->GetSize() == 1 ? m_transformPick->GetAt(0) : nullptr;
    // An identity transform is treated as none, so on its own it does not make CountDesignUpdate
    // copy the mesh.
    m_transform = transform != nullptr && !transform->IsIdentity() ? transform : nullptr;
    // Scale 1 and version -1 describe the file's mesh as it is, and discard what an earlier
    // configuration had recorded.
    m_builtScale = {1.0, 1.0, 1.0};
    m_builtTransformVersion = -1;
    if (m_transform != nullptr && !m_dynamicMode) {
        // A change of the transform has to reach the design counter, because the rebuild is
        // decided in CountDesignUpdate. The dynamic class connects the transform to its own
        // counter in its ConfigureHook.
        GetDesignCounter().AddValueDependency(&m_transform->GetUpdFunData());
        m_getVertices->FollowOwnerValue(&m_transform->GetUpdFunData());
    }
}

// Chooses the surface to draw after a design change: the file's mesh if scale and transform are
// neutral, the existing copy if it still matches, or else a new copy. In dynamic mode it leaves
// the surface alone and only the base part runs.
void KivDrawSurf::CountDesignUpdate() {
    if (!m_dynamicMode && m_fileName->GetMesh(0) != nullptr) {
        const double* s = GetScaleXYZ().Data().DoubleElements();
        const std::array<double, 3> scale{s[0], s[1], s[2]};
        // A NaN factor differs from 1 too.
        const bool needsCopy =
            m_transform != nullptr || !(scale[0] == 1.0 && scale[1] == 1.0 && scale[2] == 1.0);
        if (!needsCopy) {
            if (m_currentSurface != m_fileName->GetMesh(0)) {
                // Back to the file's own surface: a change of the surface drawn as any other.
                m_currentSurface = m_fileName->GetMesh(0);
                ++m_surfaceVersion;
            }
            m_builtScale = {1.0, 1.0, 1.0};
            m_builtTransformVersion = -1;
        } else {
            // Without a transform the version is -1, the same value as after a reset, so then only
            // the scale and the surface being drawn decide.
            const std::int64_t version = m_transform != nullptr ? m_transform->GetUpdFunData().Data()[0] : -1;
            // Copying a mesh is costly, so it happens only when an input differs. With scale 0.001
            // the first call builds the copy and a second call with equal inputs keeps it; a
            // transform version going from 4 to 5 builds it again.
            if (m_ownSurface == nullptr || m_currentSurface != m_ownSurface.get() || scale != m_builtScale ||
                version != m_builtTransformVersion) {
                m_builtScale = scale;
                m_builtTransformVersion = version;
                RebuildOwnSurface();
            }
        }
    }
    // The base runs last, when m_currentSurface already fits the new values.
    KivDrawObjectRigidFormatted::CountDesignUpdate();
}

// Makes the drawn copy anew from the file's mesh, with the current scale and transform. Starting
// from the file keeps changes from piling up: scale 2 followed by scale 3 gives three times the
// file's size, not six.
void KivDrawSurf::RebuildOwnSurface() {
    RUzod::CKivSurfFile_Implementation* fileSurface = m_fileName->GetMesh(0);
    if (fileSurface == nullptr)
        return;
    auto copy = std::make_unique<RUzod::CKivSurfFile_Implementation>(*fileSurface);
    // Scaling comes before the transform, so the transform function receives scaled coordinates.
    // WriteSTL keeps the same order; the two must change together or the export will differ from
    // the view.
    copy->Scale(GetScaleXYZ().Data().DoubleElements());
    if (m_transform != nullptr)
        copy->TransformByFunction(m_transform->PointMap());
    copy->UpdateGeometry();
    // The assignment destroys the previous copy, so a pointer obtained earlier from
    // GetCurrentSurface is no longer valid if it pointed there. m_currentSurface is set again at
    // once for that reason.
    m_ownSurface = std::move(copy);
    m_currentSurface = m_ownSurface.get();
    ++m_surfaceVersion;
    ++m_rebuildCount;
}

std::array<double, 3> KivDrawSurf::GetRelPos() const {
    return VectorOf(m_relPos->Data().DoubleElements());
}

std::array<double, 9> KivDrawSurf::GetRelRotMat() const {
    return MatrixOf(m_relRotMat->Data().DoubleElements());
}

std::array<double, 4> KivDrawSurf::GetRelRotEulerParams() const {
    const std::array<double, 9> m = GetRelRotMat();
    std::array<double, 4> e{1.0, 0.0, 0.0, 0.0};
    RUzod::Amatrix2eulerpar(m.data(), e.data());
    return e;
}

// Collects the current relative placement and that of the frame for the export. Without a frame,
// the frame part keeps the defaults of SurfacePlacement.
SurfacePlacement KivDrawSurf::GetPlacement() const {
    SurfacePlacement placement;
    placement.relRot = GetRelRotMat();
    placement.relPos = GetRelPos();
    if (const Kiv3DObject* frame = GetDrawOwner()) {
        placement.frameRot = MatrixOf(frame->GetAxes());
        placement.framePos = VectorOf(frame->GetPosition());
    }
    return placement;
}

int KivDrawSurf::CountDrawables() const {
    return 1 + KivFolder::CountSceneObjects();
}

const double* KivDrawSurf::GetEulerParameters() const {
    const Kiv3DObject* frame = GetDrawOwner();
    // The returned pointer refers to this member, so it outlives the call but shows the new value
    // after the next one.
    m_frameEuler = frame != nullptr ? frame->GetDrawRotation() : std::array<double, 4>{1.0, 0.0, 0.0, 0.0};
    return m_frameEuler.data();
}

void KivDrawSurf::GetBoundingBox(std::array<double, 3>& min, std::array<double, 3>& max) {
    // The box starts inside out so that the first corner replaces both limits. Without a surface
    // it is returned like this, with min greater than max, and callers can recognise it as empty.
    min = {1e30, 1e30, 1e30};
    max = {-1e30, -1e30, -1e30};
    RUzod::CKivSurfFile* surface = GetCurrentSurface();
    if (surface == nullptr)
        return;
    const double* lo = surface->GetBoundsMin();
    const double* hi = surface->GetBoundsMax();
    const Kiv3DObject* frame = GetDrawOwner();
    const std::array<double, 9> rotation = MatrixOf(frame != nullptr ? frame->GetAxes() : nullptr);
    // After a rotation any of the eight corners may be the extreme one, so each is turned and
    // compared. The bits of the index pick the sides: corner 5 is binary 101 and takes the upper
    // x, the lower y and the upper z.
    for (int corner = 0; corner < 8; ++corner) {
        const std::array<double, 3> c{(corner & 1) ? hi[0] : lo[0], (corner & 2) ? hi[1] : lo[1],
                                      (corner & 4) ? hi[2] : lo[2]};
        const std::array<double, 3> turned = Apply(rotation, c);
        for (int i = 0; i < 3; ++i) {
            min[i] = std::min(min[i], turned[i]);
            max[i] = std::max(max[i], turned[i]);
        }
    }
}

ZEP::ZEPObject* KivDrawSurf::BuildSceneComposite(ZEP::ZEPContainer* container,
                                                 ZEP::ZEPCompositeObject* parent, bool part) {
    const double* rgb = GetRGB().Data().DoubleElements();
    const ZEP::Vec3d colour(rgb[0], rgb[1], rgb[2]);
    auto* sceneObject = new ZEP::ZEPDrawSurf(container, parent, this, colour, false, part);
    const double opacity = GetOpacity().Data()[0];
    sceneObject->SetOpacity(opacity, ZEP::CommonView, ZEP::FilterAll);
    sceneObject->SetObject(this);
    SetSceneComposite(sceneObject);
    // The mesh gets scale 1 because "ScaleXYZ" is already in the vertices of the copy that
    // RebuildOwnSurface makes; passing it here would apply it twice.
    auto* mesh = new ZEP::ZEPPrimitiveGeometry(container, sceneObject, this, ZEP::Vec3d(1.0, 1.0, 1.0),
                                               colour, false, true);
    mesh->SetOpacity(opacity, ZEP::CommonView, ZEP::FilterAll);
    // The face value is cut towards zero before the checked conversion, which throws if the number
    // does not fit 32 bits.
    mesh->SetFaceSelection(boost::numeric_cast<std::int32_t>(std::trunc(GetFace().Data()[0])));
    if (!GetVisible().IsOn())
        mesh->SetVisibleInAllViews(false);
    sceneObject->AddChild(mesh);
    sceneObject->SetSurfacePrimitive(mesh);
    ZEP::BuildMemberScenes(*this, container, *sceneObject);
    return sceneObject;
}

// --- Export ----------------------------------------------------------------------------------------

AClassOperations* KivDrawSurf::GetClassOperations() {
    // The entry keeps the address of this object and the table uses the entries, so they are
    // static and live as long as the table does.
    static const CDoClassOperationFunction<KivDrawSurf> exportSurface(&KivDrawSurf::ExportSurface);
    // The order of the arguments is part of the contract with ExportSurface, which reads them by
    // position: 0 is the file, 1 the scale and 2 the reference frame.
    static const ClassOperationEntry own[] = {
        MakeClassOperation(
            "Export surface", &exportSurface,
            {ArgumentSpec("f", "file", "Path of surface (stl) file", ProgramArgOption::Text, "stl-file"),
             ArgumentSpec("s", "scale", "Scaling parameter", ProgramArgOption::Real, "1.0"),
             ArgumentSpec("r", "reference", "Reference frame (global|local)", ProgramArgOption::Text,
                          "global")}),
        {},
    };
    static AClassOperations table(KivFolder::GetClassOperations(), own);
    table.BuildInterfaceTable();
    return &table;
}

// Runs the export in three steps: find the path, the factor and the reference frame, write the
// file, then release the temporary file member. A missing argument is asked for in a dialog.
// Without an application to ask, a missing path or factor cancels the export, while a missing
// reference means global.
void KivDrawSurf::ExportSurface(const ACollectedStr&, const IADataList* arguments, void* context) {
    LogStream(LogTargets::System.Info) << GetCompleteName(this) << " :  " << kSaving << "\n";
    IKivano::I2KivanoApp* app = IKivano::I2KivanoApp::Instance();
    std::string path;
    GetOperationFilePath(path, arguments, 0, context);
    if (path.empty() && app != nullptr) {
        std::string fileName;
        app->AskFileName(fileName, path, false, "", kSaving, 6,
                         "STL-files (*.stl)|*.stl|All Files (*.*)|*.*||");
    }
    if (path.empty()) {
        LogStream(LogTargets::System.Info) << kCanceled;
        return;
    }

    double factor = 1.0;
    const AData* scaleArgument =
        arguments != nullptr && arguments->GetCount() > 1 ? arguments->GetAt(1) : nullptr;
    bool haveFactor = false;
    if (scaleArgument != nullptr) {
        // NaN marks a value that could not be read, so an argument that is neither a number nor
        // readable text fails the test below. A numeric value is tried first, then text such as
        // "0.001".
        double value = std::numeric_limits<double>::quiet_NaN();
        const char* text = nullptr;
        std::string given;
        if (scaleArgument->GetDouble(&value, 0) == IKivano::IADataDone) {
            given = FormatFactor(value);
        } else if (scaleArgument->GetString(&text, 0) == IKivano::IADataDone && text != nullptr) {
            given = text;
            if (!ReadNumber(given, value))
                value = std::numeric_limits<double>::quiet_NaN();
        }
        // A factor given that cannot scale (not a finite number, or zero, which would put every
        // vertex at the origin) fails the export: asking instead would end an unattended run as
        // cancelled.
        if (!UsableFactor(value))
            RaiseFatal(KivErrorInObject_IncompleteCodedError(
                this,
                ("Class-operation argument -s (scale) : '" + given + "' is " +
                 (value == 0.0 ? "zero" : "not a finite number") +
                 "; the scaling factor must be a finite number other than zero. The surface is not saved.")
                    .c_str(),
                AUsrIO::FatalError));
        factor = value;
        haveFactor = true;
    }
    if (!haveFactor) {
        std::string answer = "1.0";
        // The question is repeated after zero or text that is not a finite number; only a usable
        // value or a cancelled dialog ends the loop. The sign is dropped, so an answer of -2
        // scales by 2.
        for (;;) {
            if (app == nullptr || !app->InputBox("Value Edit", "", "Scaling factor: ", "", answer)) {
                LogStream(LogTargets::System.Info) << kCanceled;
                return;
            }
            double value = 0.0;
            if (ReadNumber(answer, value) && std::isfinite(value)) {
                if (value != 0.0) {
                    factor = std::abs(value);
                    break;
                }
                app->MessageBox("The scaling factor must not be zero.");
                continue;
            }
            app->MessageBox("Scaling input was not a number.");
        }
    }
    LogStream(LogTargets::System.Info) << "Scaling surface (scaling factor=" << factor << ")...\n";

    std::string reference;
    const AData* referenceArgument =
        arguments != nullptr && arguments->GetCount() > 2 ? arguments->GetAt(2) : nullptr;
    if (const char* text = nullptr; referenceArgument != nullptr &&
                                    referenceArgument->GetString(&text, 0) == IKivano::IADataDone &&
                                    text != nullptr)
        reference = text;
    if (reference.empty() && app != nullptr) {
        int index = 1;
        std::string chosen = "local";
        app->AskChoice("Select reference frame", {"global", "local"}, chosen, index);
        reference = chosen;
    }
    // Only the exact text "local" selects the frame's coordinates; any other text, including an
    // empty one, exports in global coordinates.
    const bool local = reference == "local";

    // The temporary member turns the given path into the file name to write. It has to be released
    // on each way out: with false before either fatal error, with true after success.
    std::unique_ptr<KivFileVar> target = CreateTempFileVar(path);
    const std::string resolved(target->GetFileName().GetView());
    std::string failure;
    bool written = false;
    try {
        written = WriteSTL(resolved, local, factor, failure);
    } catch (const ZEP::NonFiniteCoordinate&) {
        DeleteTempFileVar(std::move(target), false);
        RaiseFatal(KivErrorInObject_IncompleteCodedError(
            this, "The surface cannot be exported: a coordinate of it is not a finite number.",
            AUsrIO::FatalError));
    }
    if (!written) {
        DeleteTempFileVar(std::move(target), false);
        RaiseFatal(AErrorInFile(path.c_str(), ("Failed to save values to file. " + failure).c_str(),
                                std::nullopt, AUsrIO::FatalError));
    }
    LogStream(LogTargets::System.Info) << "Surface file saved successfully.\n";
    DeleteTempFileVar(std::move(target), true);
}

// Writes the placed surface to the path and returns true on success; otherwise failure holds the
// text that ExportSurface adds to its message. It starts from the file's mesh, so neither the
// drawn copy nor its version counter changes.
bool KivDrawSurf::WriteSTL(const std::string& path, bool local, double factor, std::string& failure) {
    RUzod::CKivSurfFile_Implementation* fileSurface = m_fileName->GetMesh(0);
    if (fileSurface == nullptr) {
        failure = "The surface has no mesh.";
        return false;
    }
    // The surface as the view draws it: the file's, scaled and transformed, then placed.
    RUzod::CKivSurfFile_Implementation copy(*fileSurface);
    copy.Scale(GetScaleXYZ().Data().DoubleElements());
    if (m_transform != nullptr)
        copy.TransformByFunction(m_transform->PointMap());
    copy.UpdateGeometry();
    // The whole text goes into a new file beside the old one, which it replaces when complete.
    bool formatted = true;
    std::string reason;
    const FileReplaceResult result = ReplaceFileByWriting(
        path,
        [&](std::ostream& out) {
            formatted =
                WritePlacedSurfaceSTL(out, copy, GetPlacement(), local, factor, GetCompleteName(this));
        },
        reason);
    // The two outcomes are kept apart because the callback returns nothing: result tells how
    // replacing the file went, formatted what the STL writer reported.
    if (result != FileReplaceResult::Done) {
        failure = DescribeFileReplaceFailure(result, reason);
        return false;
    }
    if (!formatted) {
        failure = "The surface could not be written as STL.";
        return false;
    }
    return true;
}

// Writes the surface as one VRML Transform node holding a Shape. Position and axes are null until
// the scene is initialised, which is a fatal error here, whereas a drawing without a surface
// simply writes nothing.
void KivDrawSurf::WriteVrml(std::ostream& out) {
    const double* position = KivDrawObjectRigid::GetPosition();
    const double* axes = KivDrawObjectRigid::GetAxes();
    if (position == nullptr || axes == nullptr)
        RaiseFatal(KivErrorInObject_IncompleteCodedError(this,
                                                         "Export to of Model Scene to VRML requires requires "
                                                         "initialization of the scene, e.g., by opening a "
                                                         "Model View.",
                                                         AUsrIO::FatalError));
    RUzod::CKivSurfFile* surface = GetCurrentSurface();
    if (surface == nullptr)
        return;
    // One placement for the view, the STL export and this node: rotation R RelRotMat, translation
    // R RelPos + r; the vertices carry ScaleXYZ whenever the copy is drawn.
    const std::array<double, 9> frameRot = MatrixOf(axes);
    const std::array<double, 3> framePos = VectorOf(position);
    const std::array<double, 9> rotation = Multiply(frameRot, GetRelRotMat());
    std::array<double, 3> translation = Apply(frameRot, GetRelPos());
    // RelPos is turned into global directions before the frame's position is added. For a frame at
    // (5, 0, 0) turned a quarter about z, RelPos (1, 0, 0) becomes (0, 1, 0) and the translation
    // (5, 1, 0).
    for (int i = 0; i < 3; ++i)
        translation[i] += framePos[i];
    std::array<double, 4> e{1.0, 0.0, 0.0, 0.0};
    RUzod::Amatrix2eulerpar(rotation.data(), e.data());
    LogStream(LogTargets::Kivlang.Info)
        << "Euler x: " << e[1] << " y: " << e[2] << " z: " << e[3] << " w: " << e[0] << "\n";
    // VRML wants an axis and an angle. The vector part has length sin(angle/2) and e[0] is
    // cos(angle/2), so atan2 gives half the angle. For (0.7071, 0, 0, 0.7071) s is 0.7071, the
    // half angle 0.7854, and the node gets axis (0, 0, 1) with 1.5708. Without a rotation s is 0
    // and the z axis stands in, which avoids dividing by zero.
    const double s = std::sqrt(e[1] * e[1] + e[2] * e[2] + e[3] * e[3]);
    const double halfAngle = std::atan2(s, e[0]);
    const std::array<double, 3> axis =
        s > 0 ? std::array<double, 3>{e[1] / s, e[2] / s, e[3] / s} : std::array<double, 3>{0.0, 0.0, 1.0};
    LogStream(LogTargets::Kivlang.Info) << "vec x: " << axis[0] << " y: " << axis[1] << " z: " << axis[2]
                                        << " w: " << 2.0 * halfAngle << "\n";
    const double* sc = GetScaleXYZ().Data().DoubleElements();
    // The vertices of the own copy already contain "ScaleXYZ", so the node then scales by 1. For
    // the file's mesh the node has to carry the scale itself.
    const std::array<double, 3> scale =
        UsesOwnSurface() ? std::array<double, 3>{1.0, 1.0, 1.0} : std::array<double, 3>{sc[0], sc[1], sc[2]};
    const double* rgb = GetRGB().Data().DoubleElements();
    // A number that is not finite stops the export before this drawing writes anything.
    bool finite = std::isfinite(halfAngle);
    for (int i = 0; i < 3; ++i)
        finite = finite && std::isfinite(axis[i]) && std::isfinite(scale[i]) && std::isfinite(translation[i]);
    const int vertexTotal = surface->GetNumVertices();
    const double* vertexValues = surface->GetVertices();
    const double* normalValues = surface->GetVertexNormals();
    for (int i = 0; finite && i < 3 * vertexTotal; ++i)
        finite =
            std::isfinite(vertexValues[i]) && (normalValues == nullptr || std::isfinite(normalValues[i]));
    if (!finite)
        RaiseFatal(KivErrorInObject_IncompleteCodedError(
            this, "The surface cannot be exported: a coordinate of it is not a finite number.",
            AUsrIO::FatalError));

    // The node is built in memory and passed on as a whole at the end. The classic locale keeps
    // the decimal point, since a comma would separate values in VRML.
    std::ostringstream text;
    text.imbue(std::locale::classic());
    // VRML applies scale, rotation and translation in this order whatever their order in the text,
    // which matches how the view places a vertex.
    text << "Transform {\n"
         << "center 0.000000 0.000000 0.000000\n"
         << "rotation " << axis[0] << " " << axis[1] << " " << axis[2] << " " << 2.0 * halfAngle << "\n"
         << "scale " << scale[0] << " " << scale[1] << " " << scale[2] << "\n"
         << "scaleOrientation 0.000000 0.000000 1.000000 0.000000\n"
         << "translation " << translation[0] << " " << translation[1] << " " << translation[2] << "\n"
         << "children [\n"
         << "Shape {\n"
         << "geometry IndexedFaceSet {\n"
         << "coord Coordinate { point [\n";
    const int vertexCount = surface->GetNumVertices();
    const double* v = surface->GetVertices();
    for (int i = 0; i < vertexCount; ++i)
        text << v[3 * i] << " " << v[3 * i + 1] << " " << v[3 * i + 2] << ",\n";
    text << "] }\n"
         << "normal Normal{ vector [\n";
    const double* n = surface->GetVertexNormals();
    for (int i = 0; i < vertexCount; ++i)
        text << n[3 * i] << " " << n[3 * i + 1] << " " << n[3 * i + 2] << ",\n";
    text << "] }\n"
         << "color Color{ color [\n"
         << rgb[0] << " " << rgb[1] << " " << rgb[2] << "\n"
         << "] }\n";
    const int triangleCount = surface->GetNumTriangles();
    const std::int32_t* t = surface->GetTriangles();
    // The corners as the view draws them: stored order when the orientation flag is set.
    const bool stored = surface->GetOrientation();
    // The index list is built once and written twice: there is one normal per vertex, so a corner
    // uses the same index for its point and its normal. The -1 closes a face. A triangle 4, 7, 9
    // becomes 9, 7, 4 when the flag is not set, which turns its front to the other side.
    std::ostringstream indices;
    for (int i = 0; i < triangleCount; ++i) {
        const std::int32_t a = t[3 * i], b = t[3 * i + 1], c = t[3 * i + 2];
        if (std::max({a, b, c}) >= vertexCount)
            LogStream(LogTargets::System.Error) << "0\n";
        if (stored)
            indices << a << ", " << b << ", " << c << ", -1,\n";
        else
            indices << c << ", " << b << ", " << a << ", -1,\n";
    }
    text << "coordIndex [\n" << indices.str() << "]\n";
    text << "normalIndex [\n" << indices.str() << "]\n";
    text << "colorIndex [\n";
    // The node lists a single colour, so each corner refers to entry 0.
    for (int i = 0; i < triangleCount; ++i)
        text << "0, 0, 0, -1,\n";
    text << "]\n"
         << "}\n"
         << "appearance Appearance {\n"
         << "material Material {\n"
         << "ambientIntensity 0.125000\n"
         << "diffuseColor " << rgb[0] << " " << rgb[1] << " " << rgb[2] << "\n"
         << "emissiveColor 0.000000 0.000000 0.000000\n"
         << "shininess 0.006250\n"
         << "specularColor 0.300000 0.300000 0.300000\n"
         << "transparency " << 1.0 - GetOpacity().Data()[0] << "\n"
         << "}\n"
         << "}\n"
         << "}\n"
         << "]}\n";
    out << text.str();
}

// --- KivDrawSurfDynShape ---------------------------------------------------------------------------

KivDrawSurfDynShape::KivDrawSurfDynShape(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivDrawSurf(owner, name, std::move(spec), true),
      m_updDynShape(KivIntVar::CreateMember(this, "UpdDynShape", InitDemand::Optional, EvalMoment::RuntimeVar,
                                            AccessLevel::System)) {
    // This counter stands for the state of the shape: it starts at 0 and UpdateDynShape raises it
    // by one per rebuild. The design counter, RelPos and RelRotMat are its inputs, and the vertex
    // function follows it at runtime.
    m_updDynShape->Data()[0] = 0;
    for (int i = 0; i < 3; ++i)
        GetRGB().Data()[i] = 0.65;
    m_updDynShape->AddValueDependency(&GetDesignCounter());
    m_updDynShape->AddValueDependency(&GetRelPosMember());
    m_updDynShape->AddValueDependency(&GetRelRotMatMember());
    m_updDynShape->SetEvaluationFunction(this, &KivDrawSurfDynShape::UpdateDynShape);
    m_inputCache = std::make_unique<AValueDependencyCache>(m_updDynShape);
    GetVerticesFunction().FollowOwnerValueAtRuntime(m_updDynShape);
}

KivDrawSurfDynShape::~KivDrawSurfDynShape() = default;

void KivDrawSurfDynShape::ConfigureHook() {
    // The base hook selects the transform, so it must run before GetTransform is asked. The
    // transform then becomes a further input of the counter.
    KivDrawSurf::ConfigureHook();
    if (KivFunTransform3D* transform = GetTransform())
        m_updDynShape->AddValueDependency(&transform->GetUpdFunData());
}

// Evaluates "UpdDynShape". If no input has changed since the last refresh, the copy and the
// counter stay as they are; otherwise the copy is rebuilt from the file.
void KivDrawSurfDynShape::UpdateDynShape() {
    if (m_inputCache->IsUpToDate())
        return;
    m_inputCache->Refresh();
    RebuildOwnSurface();
    // The counter moves after the rebuild, so a new number goes with a finished surface; the first
    // rebuild takes it from 0 to 1.
    ++m_updDynShape->Data()[0];
}
