#pragma once
// KivSeg: the rigid body of a model, a moving reference frame with mass properties. Its
// position and orientation are the unknowns of the kinematic and dynamic analyses: seven
// position coordinates (r, then four Euler parameters) and six velocity and acceleration
// coordinates (linear in global axes, angular in the segment's own axes), which studies and
// solvers set and read. It contributes one implicit constraint (unit Euler parameters), its
// mass matrix and its gravity and inertia forces, and reports its kinetic and potential energy.
//
// A six-number force row holds a force in global coordinates (0 to 2) and a moment about the
// segment origin in the segment's own axes (3 to 5), the layout of the velocity coordinates.
//
// Mass input: Mass, the inertia Jii/Jij and the centre of mass sCoM. With JaboutCoMOnOff Off
// the inertia is about the segment origin, with On about the centre of mass; Jmatrix is always
// the inertia about the origin in segment axes.
//
// The segment's own updates only refresh its dependencies (nodes and other mechanical members):
// its state is set from outside through the coordinate operations.

#include "KivModelLib/mechanics/KivRefFrame.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

class KivDrawSegInertia;
class KivRefNode;
class KivSwitchVar;
class KivVar;

class KivSeg : public KivMovingRefFrame {
    KIV_RUNTIME_CLASS(KivSeg)
    KIV_MECH_STAMP_ONLY_KINDS(KivSeg)
    KIV_MECH_BASE_MOMENT_HOOK(KivSeg)
    KivSeg(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    static KivSeg* DynamicCast(KivObject* object);

    // --- Coordinates ---------------------------------------------------------------------------------

    // The seven position coordinates as last set.
    void GetPosCoordinates(double out[7]) const;
    // r and the Euler parameters (normalised for the frame; the coordinates keep the values as
    // given) and Axes from them; Epot reads 0 until the next output update. Euler parameters
    // that are all zero or not finite describe no orientation: refused with a fatal error,
    // nothing changed.
    void SetPosCoordinates(const double in[7]);
    // rDot, then ė = ½·e⊗(0, ω').
    void GetPosCoordinateRates(double out[7]) const;
    void GetVelCoordinates(double out[6]) const;
    // rDot, ω'; omega := Axes·ω'.
    void SetVelCoordinates(const double in[6]);
    // SetVelCoordinates, then SetAccCoordinates of zeros (+0.0 each): the same numbers, in one call.
    void SetVelCoordinatesAndZeroAcc(const double in[6]);
    void GetAccCoordinates(double out[6]) const;
    // rDDot, ω̇'; omegaDot := Axes·ω̇'.
    void SetAccCoordinates(const double in[6]);
    std::array<double, 3> GetCoMPosition() const;
    std::array<double, 3> GetCoMVelocity() const;
    std::array<double, 3> GetCoMAcceleration() const;
    const double* GetOmegaLocal() const { return OmegaLocal(); }
    const double* GetOmegaDotLocal() const { return m_omegaDotLocal; }

    // --- Dynamics ------------------------------------------------------------------------------------

    // Adds the weight m·g (and its moment about the origin when sCoM is set) for the gravity g in
    // global axes, the one the study that runs the segment hands down.
    void AddGravityForce(double force[6], const double g[3]) const;
    // Adds the inertia forces: minus the mass matrix times the accelerations, minus the
    // centripetal and gyroscopic terms.
    void AddInertiaForces(double force[6]) const;
    // The same relative to a moving frame; with none the same as AddInertiaForces.
    void AddInertiaForcesInFrame(double force[6], const KivRefFrame* frame) const;
    // Adds a force at a global point and a moment (either may be null).
    void AddForceAtPoint(double force[6], const double point[3], const double* f, const double* n) const;
    // The same for `count` rows at one point: row k of `rows` (force then moment, six numbers) is
    // added to row k of `forces`. Each row's sums are those of AddForceAtPoint, in its order.
    void AddForcesAtPoint(double* forces, const double point[3], const double* rows, int count) const;
    // AddForcesAtPoint into `count` rows of zeros, which `forces` need not hold: each number is
    // written as the sum with zero (+0 + x) that the addition would give, so that a block cleared
    // for the first of its rows' terms need not be cleared.
    void SetForcesAtPoint(double* forces, const double point[3], const double* rows, int count) const;
    // Writes the 6x6 mass matrix (element (i, j) at i·ld + j) of the velocity coordinates, so
    // that ½·vᵀ·M·v is the kinetic energy; entries that are always zero are not written.
    void GetMassMatrix(double* block, int ld) const;
    // The constraint of unit Euler parameters: e·e - 1 of the coordinates as last set. (Here, so
    // that the study's walks over every segment of a step take it in place.)
    void GetImplicitConstraints(double* out) const {
        const double* c = m_coords + 3;
        out[0] = c[0] * c[0] + c[1] * c[1] + c[2] * c[2] + c[3] * c[3] - 1.0;
    }
    // Its row over the seven position coordinates: 2·e in elements 3 to 6.
    void GetImplicitConstraintJacobian(double* row, int stride) const {
        (void)stride;
        for (int i = 0; i < 4; ++i)
            row[3 + i] = 2.0 * m_coords[3 + i];
    }
    // A segment has no additional constraint rows: these write nothing.
    void GetExtraConstraintRates(double*) const {}
    void GetExtraConstraintJacobian(double*, int) const {}
    void GetExtraConstraintTerms(double*) const {}
    int GetImplicitCount() const { return m_nImplicit; }
    // Where the position coordinates and the count of the segment's own constraint rows lie (one
    // cache line): a walk over many segments asks for it a few places early. An address only.
    const void* GetCoordinatesLine() const { return m_coords; }
    // The seven position coordinates as last set (r, then the Euler parameters as given, before
    // their normalisation): what GetPosCoordinates copies, read in place.
    const double* GetPosCoordinateValues() const { return m_coords; }
    int GetExtraCount() const { return m_nExtra; }

    // --- Energies and mass data ------------------------------------------------------------------------

    double GetEkin() const final;
    double GetEpot() const final;
    // Where GetEkin and GetEpot read the energies: in the segment after its configuration, else in
    // the members (where the element of a member stays while no storage of any real-number value
    // moves, AFloatData::GetStorageMoveCount).
    const double* GetEkinElement() const;
    const double* GetEpotElement() const;
    // Whether the configuration keeps both in the segment's own storage, GetEpotElement right
    // after GetEkinElement.
    bool KeepsEnergiesSideBySide() const {
        return m_ekinElement != nullptr && m_epotElement == m_ekinElement + 1;
    }
    double GetMass() const;
    // Inertia about the origin, about the centre of mass, principal moments (ascending) and
    // principal axes (a proper rotation, row by row, axis k in column k), as the last design
    // update computed them.
    const double* GetJmatrix() const;
    const double* GetJCoM() const { return m_jCoM; }
    const double* GetPrincipalMoments() const { return m_principalMoments; }
    const double* GetPrincipalAxes() const { return m_principalAxes; }
    // The sCoM data when sCoM is not zero, else null.
    const double* GetSCoMData() const { return m_sCoMData; }
    // Nodes among the members (references followed).
    int GetNodeCount();
    KivRefNode* GetNode(int index);

    KivVar& GetMassMember() const { return *m_mass; }
    KivVec3& GetJiiMember() const { return *m_jii; }
    KivVec3& GetJijMember() const { return *m_jij; }
    KivVec3& GetSCoMMember() const { return *m_sCoM; }
    KivSwitchVar& GetJaboutCoMOnOff() const { return *m_jAboutCoM; }
    KivMat33& GetJmatrixMember() const { return *m_jmatrix; }
    KivVar& GetEkinMember() const { return *m_ekin; }
    KivVar& GetEpotMember() const { return *m_epot; }

    // --- Drawing ---------------------------------------------------------------------------------------

    std::array<double, 3> GetDrawPosition() const override;
    std::array<double, 4> GetDrawRotation() const override;
    // Twice the largest radius of gyration about the centre of mass; the model's
    // characteristic length when that is not a finite number (a segment without mass).
    double GetDrawSize() const override;
    std::array<double, 3> GetDefaultRGB() const;
    double GetDrawScale() const { return m_drawScale; }
    // The inertia ellipsoid drawing ("viewInertia"), hidden unless switched on; made when first
    // needed, as the frame's drawings are, in the slot after theirs.
    static constexpr unsigned kViewInertiaSlot = kViewNodesSlot + 1;
    KivDrawSegInertia& GetViewInertia() const {
        MakeMemberInPlace(kViewInertiaSlot);
        return *m_viewInertia;
    }
    // The frame's drawings and viewInertia.
    void AddDrawObjects(KivDrawObjectSet& drawObjects) override;

    // --- Hooks ---------------------------------------------------------------------------------------

    // Initial coordinates and velocities, and the mass data.
    void CountDesignUpdate() override;
    // Ekin and Epot.
    void CountOutputUpdate() override;
    // KivSeg's CountOutputUpdate for a folder of this very class (null for a derived one).
    OutputUpdateFunction GetOutputUpdateFunction() const override;
    // Back to the initial position, orientation and velocities, then the frame's reset.
    void ClearUpdateStamps() override;
    KivRefFrame* GetRigidBody() override { return this; }

protected:
    // The frame's configuration and the elements of Mass, Ekin and Epot moved into the segment;
    // then viewInertia is shown when the segment has no drawing of the model's own, the model does
    // not set its Visible, and the default visibility of segments is On.
    void ConfigureHook() override;
    // The frame's axes in the segment's colour.
    void SetUpViewRefFrame(KivDrawRefFrame& view) const override;
    std::size_t MakeMemberPutOffInPlace(unsigned slot) override;
    std::string_view GetNameOfMemberPutOffInPlace(unsigned slot) const override;

private:
    // viewInertia made now, or put off in its place (null then); in the constructor.
    KivDrawSegInertia* MakeOrPutOffViewInertia();
    KivDrawSegInertia* MakeViewInertia();
    // The mass data of the model's members (refused when not finite), the inertia about the centre
    // of mass and its principal moments and axes.
    void ComputeMassData();
    // Warns when the mass or a principal moment of inertia about the centre of mass is negative,
    // once for each value.
    void WarnNegativeMassData();
    void InertiaForces(double force[6], const double aO[3], const double omega[3], const double omegaDot[3],
                       const double omegaLocal[3], const double omegaDotLocal[3]) const;
    // The angular velocity in the segment's own axes: in the room of the frame's state, on the
    // line of where the state lies, which every pass that reads or sets it reads too.
    double* OmegaLocal() { return m_ownRoom; }
    const double* OmegaLocal() const { return m_ownRoom; }
    // The elements of Ekin and Epot, where the configuration moved them or in the members.
    double& EkinElement();
    double& EpotElement();

    // --- What the segment is (members and the mass data derived from them) ---------------------------
    KivPick<KivRefNode, KivPick_PickPolicy<KivRefNode>>* m_nodes;
    KivVec3* m_r0;
    KivVec3* m_rDot0;
    KivMat33* m_axes0;
    KivVec3* m_omega0;
    KivVar* m_mass;
    KivVec3* m_jii;
    KivVec3* m_jij;
    KivVec3* m_sCoM;
    double m_principalAxes[9] = {};
    KivSwitchVar* m_jAboutCoM;
    KivMat33* m_jmatrix;
    KivVar* m_ekin;
    KivVar* m_epot;
    // For viewInertia put off (declared before it, being set while it is): its place among the
    // configuration folders and among the members, and whether the configuration showed it (the
    // default visibility of segments).
    std::uint32_t m_viewInertiaRegistryPlace = UINT32_MAX;
    std::uint16_t m_viewInertiaPlace = 0;
    bool m_viewInertiaShownWhenMade = false;
    KivDrawSegInertia* m_viewInertia;
    const double* m_jiiData = nullptr;
    double m_principalMoments[3] = {};
    double m_coords0[7] = {0, 0, 0, 1, 0, 0, 0};
    double m_rDot0Value[3] = {};
    double m_omega0Local[3] = {};
    // The negative mass and principal moment last warned about (0: none).
    double m_warnedMass = 0.0;
    double m_warnedMoment = 0.0;
    mutable double m_drawSize = 0.0;
    double m_drawScale = 0.0;

    // --- What a step reads of the mass data ----------------------------------------------------------
    // The inertia about the centre of mass, then, on the line of its last number, the mass data
    // that the inertia forces and the output update read, the element of Mass (which the
    // configuration moves here from the member) and where Ekin and Epot keep their elements (on
    // the last line of the frame's own storage, beside the angular velocity the output update
    // reads): a step reads two lines here instead of a few in the object and one in each member.
    alignas(64) double m_jCoM[9] = {};
    const double* m_sCoMData = nullptr;
    const double* m_massData = nullptr;
    const double* m_jijData = nullptr;
    double* m_jmatrixData = nullptr;
    // In the frame's own storage (m_ownExtra) after the configuration moved the elements there,
    // else null (the members are asked then).
    double* m_ekinElement = nullptr;
    double* m_epotElement = nullptr;
    double m_massRoom = 0.0;

    // --- What the current step set ---------------------------------------------------------------------
    // The position coordinates on one cache line with the counts of the segment's own constraint
    // rows, which a study reads with them at every evaluation of its constraints; the angular
    // acceleration in the segment's axes after them (the angular velocity, see OmegaLocal).
    alignas(64) double m_coords[7] = {0, 0, 0, 1, 0, 0, 0};
    int m_nImplicit = 1;
    int m_nExtra = 0;
    double m_omegaDotLocal[3] = {};
    // The elements of Jmatrix, which the configuration moves here from the member: the inertia
    // forces of a segment whose inertia is diagonal about its origin read the diagonal beside the
    // angular acceleration (its first two elements on that line, the last on the next).
    double m_jmatrixRoom[9] = {};
    // Where the frame keeps rDDot, as its configuration placed it (m_rDDotData), on the line of
    // the inertia's last elements: the inertia forces of a segment whose centre of mass is at its
    // origin read it from here; null until the segment is configured.
    const double* m_inertiaAcc = nullptr;
};
