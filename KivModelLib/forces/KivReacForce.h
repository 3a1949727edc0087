#pragma once
// The reaction force of a kinematic constraint: its coordinates are those of the constraint's
// rows, and its values are unknowns that the mechanical analyses solve for and write into
// "Fout". "Type" tells per coordinate whether a reaction exists and with which sign:
//
//   KivKinEq Hinge = { ...; Reaction = { Type = {On, On, NonNegative}; }; };
//
//   KivReacForceType  Off, On, NonPositive or NonNegative per coordinate
//   KivReacForce      the constraint's member "Reaction"; "Type" defaults to On everywhere

#include "KivModelLib/forces/KivForce.h"
#include "Kivlang/KivEnum.h"

#include <cstddef>
#include <vector>

class KivReacForceType : public KivEnum {
    KIV_RUNTIME_CLASS(KivReacForceType)
    KivReacForceType(KivFolder* owner, const ACollectedStr& name, MemberSpec spec,
                     const std::int32_t* sizes = nullptr);

    // The states Off, On, NonPositive and NonNegative of the global root, in that order; empty
    // while there is no root.
    static const KivEnumStateTable& GetEnumStates();
};

class KivReacForce : public KivForceBase {
    KIV_RUNTIME_CLASS(KivReacForce)
    KIV_MECH_BASE_MOMENT_HOOK(KivReacForce)
    KivReacForce(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivReacForce() override;

    KivReacForceType& GetType() const { return *m_type; }

    // --- Written by the owning constraint's configuration ------------------------------------------
    // The constraint that owns the reaction (null until it registers) and, per coordinate, whether
    // the constraint's row is force-dependent.
    void SetOwningConstraint(KivObject* constraint, std::vector<bool> forceDepRows);
    KivObject* GetOwningConstraint() const { return m_owningConstraint; }
    // Met inside its constraint's refresh while it shows the constraint's values, the reaction's
    // position, velocity and acceleration updates only record their stamps
    // (KindsServedByOwnerRefresh), and so does its force update: an ordered pass then records them
    // itself, without calling it. None for a class derived from this one.
    unsigned GetStampOnlyKinds() const override;
    // True: the reaction's forces come from the study's equilibrium solve, not from its output
    // update, which only counts.
    bool OutputUpdateOnlyCounts() const override { return true; }
    const std::vector<bool>& GetForceDepRows() const { return m_forceDepRows; }

    // The state that "Type" takes on every coordinate when the model gives none: "On" unless the
    // owning constraint sets another (a state name of the global root, kept as given).
    void SetDefaultTypeName(const char* stateName) { m_defaultTypeName = stateName; }

    // Throws the load-stopping error when a force-dependent coordinate carries a reaction.
    void CheckForceDepRows() const;

protected:
    // The force's configuration, then "Type" checked or filled with On and the force-dependent
    // coordinates checked; the elements of "Fin", "Fout", "F" and "M" then move into the
    // reaction's own room (m_forceRoom).
    void ConfigureHook() override;

private:
    // --- Model ---------------------------------------------------------------------------------------
    KivReacForceType* m_type;
    // --- Set by the owning constraint ----------------------------------------------------------------
    KivObject* m_owningConstraint = nullptr;
    const char* m_defaultTypeName = "On";
    std::vector<bool> m_forceDepRows;
    // --- The reaction's own storage of its forces ---------------------------------------------------
    // The study's solve writes each solved component to "Fin" and to "Fout", and the frame forces
    // read "Fout" and write "F" and "M": the configuration moves the elements of the four here, one
    // after the other in that order, so that a joint's reaction on two frames (up to six
    // components) keeps them on three lines, and a driver's of one component on two. A reaction
    // whose arrays need more room keeps its heap blocks; an array that grows leaves the room (its
    // elements move out, as they would from any lent room).
    static constexpr std::size_t kForceRoomSize = 32;
    void KeepForcesInRoom();
    alignas(64) double m_forceRoom[kForceRoomSize] = {};
};
