/*
 * Turns the arrays of a surface contact into line and point primitives in the scene. BuildGeometry
 * makes the child primitives once, on first show or when called directly, and decides from the
 * contact and the connector switches which of them exist. After that, Update hands the contact's
 * arrays and the current colours to the existing primitives whenever a geometry rebuild is asked
 * for. Both paths share the child pointers, where null means that the set was not called for, and
 * m_built, which keeps the children from being made twice.
 */
#include "KivModelLib/forces/ZEPDrawForceSurface.h"

#include "KivModelLib/forces/KivDrawForceSurface.h"
#include "KivModelLib/forces/KivForceSurfaceContact.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/KivSwitchVar.h"
#include "zep/primitives/ZEPPrimitiveNormalGeometry.h"
#include "zep/primitives/ZEPPrimitivePointCloudGeometry.h"
#include "zep/scene/ZEPContainer.h"

namespace ZEP {

namespace {

Vec3d ColourOf(const KivRGB& rgb) {
    return {rgb.Data()[0], rgb.Data()[1], rgb.Data()[2]};
}

// A scale of one on each axis, so that the primitives draw the contact's numbers at their own
// size.
const Vec3d Unscaled(1.0, 1.0, 1.0);

} // namespace

ZEPDrawForceSurface::ZEPDrawForceSurface(ZEPContainer* container, ZEPCompositeObject* parent,
                                         KivForceSurfaceContact* contact, KivDrawForceSurface* drawing,
                                         bool constructionFlag, bool part)
    : ZEPDrawObject(container, parent, drawing, constructionFlag, part), m_drawing(drawing),
      m_contact(contact) {}

ZEPDrawForceSurface::~ZEPDrawForceSurface() = default;

bool ZEPDrawForceSurface::MatchesFilter(int filter) const {
    return filter == FilterForces || ZEPDrawObject::MatchesFilter(filter);
}

// Without a contact the answer is false, so callers need no null check of their own before asking
// about the second surface.
bool ZEPDrawForceSurface::IsTwoSided() const {
    return m_contact != nullptr && !m_contact->SingleSidedSwitch().IsOn();
}

// Returns false once the geometry stands. With no contact nothing is built, m_built stays false
// and a later show tries again.
bool ZEPDrawForceSurface::OnFirstShow() {
    if (m_built)
        return false;
    // The new children take the visibility this object already has in the current view.
    BuildGeometry(GetViewRecord(SceneCurrentView()).visible);
    // The new primitives hold no arrays yet; they get them in Update, which binds them when a
    // geometry rebuild is asked for, as here.
    if (ZEPContainer* container = GetContainer()) {
        SetCurrentView(container->GetCurrentView());
        container->SetRebuildGeometry(true);
        container->SetSceneChanged(true);
    }
    AttachPendingChildren();
    return true;
}

void ZEPDrawForceSurface::BuildGeometry(bool visible) {
    if (m_built || m_contact == nullptr)
        return;
    ZEPContainer* container = GetContainer();
    // The new primitive joins this object's children and gets the visibility of the whole drawing
    // in the common view.
    const auto lines = [&](const Vec3d& colour) {
        auto* made = new ZEPPrimitiveNormalGeometry(container, this, nullptr, nullptr, nullptr, Unscaled,
                                                    colour, true);
        AddChild(made);
        made->SetVisible(visible, CommonView, FilterAll);
        return made;
    };
    const auto points = [&](const Vec3d& colour) {
        auto* made =
            new ZEPPrimitivePointCloudGeometry(container, this, nullptr, nullptr, Unscaled, colour, true);
        AddChild(made);
        made->SetVisible(visible, CommonView, FilterAll);
        return made;
    };
    // Without a drawing the first surface is black and the second white, the same fallbacks as in
    // Update.
    const Vec3d surface1 = m_drawing != nullptr ? ColourOf(m_drawing->GetDrawSurf1RGB()) : Vec3d(0, 0, 0);
    m_surface1Lines = lines(surface1);
    m_surface1Points = points(surface1);
    // Slave-to-master connectors need both a two-sided contact and their switch. The switches are
    // read here once; one turned on later finds no primitive, since the geometry is not built
    // again.
    if (IsTwoSided()) {
        const Vec3d surface2 = m_drawing != nullptr ? ColourOf(m_drawing->GetDrawSurf2RGB()) : Vec3d(1, 1, 1);
        m_surface2Lines = lines(surface2);
        m_surface2Points = points(surface2);
        if (m_drawing != nullptr && m_drawing->GetSlaveMasterConnectorLine().IsOn())
            m_slaveToMasterLines = lines(ColourOf(m_drawing->GetSlaveMasterConnectorLineRGB()));
    }
    if (m_drawing != nullptr && m_drawing->GetMasterSlaveConnectorLine().IsOn())
        m_masterToSlaveLines = lines(ColourOf(m_drawing->GetMasterSlaveConnectorLineRGB()));
    m_built = true;
    SetShownOnce(true);
}

void ZEPDrawForceSurface::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    if (rebuildGeometry) {
        // The primitives point at arrays of the contact, so without a contact they are given null
        // instead.
        if (m_contact == nullptr) {
            for (ZEPPrimitiveNormalGeometry* lines :
                 {m_surface1Lines, m_surface2Lines, m_masterToSlaveLines, m_slaveToMasterLines})
                if (lines != nullptr) {
                    lines->SetPoints(nullptr);
                    lines->SetNormals(nullptr);
                    lines->SetLengths(nullptr);
                }
            for (ZEPPrimitivePointCloudGeometry* points : {m_surface1Points, m_surface2Points})
                if (points != nullptr) {
                    points->SetPoints(nullptr);
                    points->SetNormals(nullptr);
                }
        } else {
            const KivForceSurfaceContact& contact = *m_contact;
            // A null primitive stands for a set that BuildGeometry left out. One helper serves
            // pressure lines (normals and pressures) and connector lines (directions and
            // distances), because both are a start point, a direction and a length.
            const auto bind = [](ZEPPrimitiveNormalGeometry* lines, const std::vector<double>* points,
                                 const std::vector<double>* directions, const std::vector<double>* lengths,
                                 const Vec3d& colour) {
                if (lines == nullptr)
                    return;
                lines->SetPoints(points);
                lines->SetNormals(directions);
                lines->SetLengths(lengths);
                lines->SetColor(colour, 1.0, CommonView);
            };
            const auto bindPoints = [](ZEPPrimitivePointCloudGeometry* cloud,
                                       const std::vector<double>* points, const std::vector<double>* normals,
                                       const Vec3d& colour) {
                if (cloud == nullptr)
                    return;
                cloud->SetPoints(points);
                cloud->SetNormals(normals);
                cloud->SetColor(colour, 1.0, CommonView);
            };
            const Vec3d surface1 =
                m_drawing != nullptr ? ColourOf(m_drawing->GetDrawSurf1RGB()) : Vec3d(0, 0, 0);
            bind(m_surface1Lines, contact.MasterContactPoints(), contact.MasterContactNormals(),
                 contact.MasterContactPressures(), surface1);
            bindPoints(m_surface1Points, contact.MasterContactPoints(), contact.MasterContactNormals(),
                       surface1);
            if (m_drawing != nullptr && m_drawing->GetMasterSlaveConnectorLine().IsOn())
                bind(m_masterToSlaveLines, contact.MasterContactPoints(), contact.MasterContactDirections(),
                     contact.MasterContactDistances(), ColourOf(m_drawing->GetMasterSlaveConnectorLineRGB()));
            if (IsTwoSided()) {
                const Vec3d surface2 =
                    m_drawing != nullptr ? ColourOf(m_drawing->GetDrawSurf2RGB()) : Vec3d(1, 1, 1);
                bind(m_surface2Lines, contact.SlaveContactPoints(), contact.SlaveContactNormals(),
                     contact.SlaveContactPressures(), surface2);
                bindPoints(m_surface2Points, contact.SlaveContactPoints(), contact.SlaveContactNormals(),
                           surface2);
                if (m_drawing != nullptr && m_drawing->GetSlaveMasterConnectorLine().IsOn())
                    bind(m_slaveToMasterLines, contact.SlaveContactPoints(), contact.SlaveContactDirections(),
                         contact.SlaveContactDistances(),
                         ColourOf(m_drawing->GetSlaveMasterConnectorLineRGB()));
            }
        }
    }
    // The base update comes last, so that it runs with the new arrays and colours in place.
    ZEPDrawObject::Update(rebuildGeometry, stateChanged, fullRedraw);
}

} // namespace ZEP
