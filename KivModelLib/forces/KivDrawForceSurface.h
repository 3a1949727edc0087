#pragma once
// KivDrawForceSurface: the drawing settings of a surface contact ("viewForceSurface" of every
// KivForceSurfaceContact): the colours of the contact points on the master and the slave surface
// and the optional connector lines from each contact point to its closest point on the other
// surface.
//
//   DrawSurf1RGB                 (0, 0, 0)     MasterSlaveConnectorLine     switch  Off
//   DrawSurf2RGB                 (1, 1, 1)     SlaveMasterConnectorLine     switch  Off
//   MasterSlaveConnectorLineRGB  (0, 1, 0)     SlaveMasterConnectorLineRGB  (1, 0, 1)

#include "KivStd/scene/KivDrawObject.h"

class KivForceSurfaceContact;
class KivRGB;

class KivDrawForceSurface : public KivDrawObject {
    KIV_RUNTIME_CLASS(KivDrawForceSurface)
    KivDrawForceSurface(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivDrawForceSurface() override;

    // The owning contact, or null when the owner is not a surface contact.
    virtual KivForceSurfaceContact* GetContact() const;

    int CountDrawables() const override;
    bool DrawsAnything() const override { return true; }
    // The box stays as the caller passed it.
    void GetBoundingBox(std::array<double, 3>& min, std::array<double, 3>& max) override {}
    // A ZEP::ZEPDrawForceSurface of the contact, built at once, hidden when Visible is not On.
    ZEP::ZEPObject* BuildSceneComposite(ZEP::ZEPContainer* container, ZEP::ZEPCompositeObject* parent,
                                        bool part) override;

    KivRGB& GetDrawSurf1RGB() const { return *m_surf1; }
    KivRGB& GetDrawSurf2RGB() const { return *m_surf2; }
    KivSwitchVar& GetMasterSlaveConnectorLine() const { return *m_masterSlave; }
    KivSwitchVar& GetSlaveMasterConnectorLine() const { return *m_slaveMaster; }
    KivRGB& GetMasterSlaveConnectorLineRGB() const { return *m_masterSlaveRGB; }
    KivRGB& GetSlaveMasterConnectorLineRGB() const { return *m_slaveMasterRGB; }

private:
    KivRGB* m_surf1;
    KivRGB* m_surf2;
    KivSwitchVar* m_masterSlave;
    KivSwitchVar* m_slaveMaster;
    KivRGB* m_masterSlaveRGB;
    KivRGB* m_slaveMasterRGB;
};
