#pragma once
// ZEP::ZEPDrawForceSurface: the scene object of a surface contact's drawing (KivDrawForceSurface):
// per contact vertex of the first (master) surface a pressure line along its normal, as long as its
// pressure, and a point, in DrawSurf1RGB; the same for the second (slave) surface in DrawSurf2RGB
// when the contact is two-sided; and, with their switches, connector lines from each vertex to the
// closest point of the other surface (master to slave for the first surface, slave to master, on
// two-sided contacts only, for the second), in their colours.
//
// The primitives draw the contact's own arrays (ZEPPrimitiveArrayGeometry.h), bound anew at every
// update that rebuilds geometry; without a contact they are unbound and draw nothing. Built at once
// by the drawing; a drawing outside a surface contact builds nothing.

#include "KivStd/scene/ZEPDrawObject.h"

class KivDrawForceSurface;
class KivForceSurfaceContact;

namespace ZEP {

class ZEPPrimitiveNormalGeometry;
class ZEPPrimitivePointCloudGeometry;

class ZEPDrawForceSurface : public ZEPDrawObject {
public:
    ZEPDrawForceSurface(ZEPContainer* container, ZEPCompositeObject* parent, KivForceSurfaceContact* contact,
                        KivDrawForceSurface* drawing, bool constructionFlag, bool part);
    ~ZEPDrawForceSurface() override;

    // A show or hide through the forces' class filter (5) reaches it.
    bool MatchesFilter(int filter) const override;
    bool OnFirstShow() override;
    // The primitives the contact and the switches call for (see above), shown as given.
    virtual void BuildGeometry(bool visible);
    // With RebuildGeometry: the arrays and colours of the primitives; then the drawing's update.
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;

    KivForceSurfaceContact* GetContact() const { return m_contact; }
    ZEPPrimitiveNormalGeometry* GetSurface1Lines() const { return m_surface1Lines; }
    ZEPPrimitiveNormalGeometry* GetSurface2Lines() const { return m_surface2Lines; }
    ZEPPrimitiveNormalGeometry* GetMasterToSlaveLines() const { return m_masterToSlaveLines; }
    ZEPPrimitiveNormalGeometry* GetSlaveToMasterLines() const { return m_slaveToMasterLines; }
    ZEPPrimitivePointCloudGeometry* GetSurface1Points() const { return m_surface1Points; }
    ZEPPrimitivePointCloudGeometry* GetSurface2Points() const { return m_surface2Points; }
    bool IsBuilt() const { return m_built; }

private:
    bool IsTwoSided() const;

    KivDrawForceSurface* m_drawing;
    KivForceSurfaceContact* m_contact;
    // Children, null until built and where the contact or the switches call for none.
    ZEPPrimitiveNormalGeometry* m_surface1Lines = nullptr;
    ZEPPrimitiveNormalGeometry* m_surface2Lines = nullptr;
    ZEPPrimitiveNormalGeometry* m_masterToSlaveLines = nullptr;
    ZEPPrimitiveNormalGeometry* m_slaveToMasterLines = nullptr;
    ZEPPrimitivePointCloudGeometry* m_surface1Points = nullptr;
    ZEPPrimitivePointCloudGeometry* m_surface2Points = nullptr;
    bool m_built = false;
};

} // namespace ZEP
