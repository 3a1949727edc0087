#pragma once
// KivMechStudyBase: the mechanical study. A model declares one, puts references to its
// mechanical objects inside it and runs its analyses over the study's time points:
//
//   KivMechStudyBase Study = {
//     KivSeg &Rod = Main.Rod;  KivRevoluteJoint &Hinge = Main.Hinge;
//     Gravity = {0.0, -9.81, 0.0};  tEnd = 1.0;  nStep = 11;
//   };
//
// At configuration the study collects every mechanical object its folder reaches (references
// followed, folders descended), leaves out those named in MechObjectExclude or in a
// KivMechObjectExcluder inside it, and sorts the rest into typed lists (segments, constraints,
// drivers, joints, forces, reactions, measures, fixed frames). It counts the coordinates (7
// position and 6 velocity coordinates per segment) and the constraint rows, sizes its work arrays
// once and prepares the engines that refresh the Jacobians before a solve.
//
// The solvers see the study as flat vectors and row-major matrices: coordinates, constraint
// values, Jacobians, loads and reaction columns (the services below). The study also runs its own
// Newton-Raphson kinematic analysis of one time step and the equilibrium solve of a model without
// muscles.
//
// A joint is in the joint list and its kinematic constraint ("Constraints") in the constraint
// list; a driver is in the driver list and, being a constraint, in the constraint list too.
//
// Objects reached only through the dependencies of a collected object do not join the study: a
// segment that a constraint uses but that the study does not hold keeps the values it had before
// the run, and the study names it with the "segment missing" warning at configuration.
//
// A mechanical object the study does not collect but whose value an output file of the study
// records (its "Values" or a value inside the file) is brought to every step with the collected
// objects, together with what it depends on that the study did not collect, when every segment
// it depends on is in the study; otherwise its value stays as loaded, which the "segment
// missing" warning says at configuration, naming the output, the value and the object.

#include "KivModelLib/mechanics/KivMechObject.h"
#include "KivModelLib/mechanics/MechStudyGravity.h"
#include "KivModelLib/studies/AMechTimeBlock.h"
#include "KivModelLib/studies/KivKinJacobianArena.h"
#include "KivModelLib/studies/KivKinJacobianAssembly.h"
#include "KivStd/operations/KivTimeStudy.h"
#include "RUzod/sparse/SparseFullPivotLU.h"
#include "RUzod/sparse/SparseRowLU.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class AKivUpdateEngine;
class AEnumData;
class AExpressionHandler;
class KivAppliedForce;
class KivEnumState;
class KivFixedRefFrame;
class KivForceBase;
class KivKinEq;
class KivKinMeasure;
class KivKinMeasureBase;
class KivKinMeasureReal;
class KivMechObject;
class KivObjectPtrArray;
class KivOperationReplay;
class KivOprSetMechStudyRefFrame;
class KivReacForce;
class KivRefFrame;
class KivSeg;
class KivSwitchVar;
class KivVar;
class KivVec3;
class KivVector;

// Set to 1 while a study evaluates its position and velocity values at the reset before a run;
// wrapping measures read it to start afresh.
extern int gMechInitialisation;

class KivMechStudyBase : public KivTimeStudy, public GravitySource {
    KIV_RUNTIME_CLASS(KivMechStudyBase)
    KivMechStudyBase(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivMechStudyBase() override;

    static KivMechStudyBase* DynamicCast(KivObject* object);

    // Reaction kinds of the components of the study's reaction forces.
    enum ReactionKind {
        ReacOff = 0,
        ReacOn = 1,
        ReacForceConstraint = 2,
        ReacNonNegative = 3,
        ReacNonPositive = 4,
        ReacForceDep = 5
    };

    // --- Members ---------------------------------------------------------------------------------
    KivObjectPtrArray& GetMechObjectExclude() const { return *m_mechObjectExclude; }
    KivVar& GetTStart() const { return *m_tStart; }
    KivVar& GetTEnd() const { return *m_tEnd; }
    KivIntVar& GetNStep() const { return *m_nStep; }
    KivVector& GetTArray() const { return *m_tArray; }
    KivIntVar& GetUpdTArray() const { return *m_updTArray; }
    KivOprSetMechStudyRefFrame& GetReferenceFrame() const { return *m_referenceFrame; }
    KivVec3& GetGravityMember() const { return *m_gravity; }
    KivVar& GetKinematicError() const { return *m_kinematicError; }
    KivVar& GetEkinMember() const { return *m_ekin; }
    KivVar& GetEpotMember() const { return *m_epot; }
    KivVar& GetEmechMember() const { return *m_emech; }
    KivVar& GetPmechMember() const { return *m_pmech; }
    KivOperationReplay& GetReplay() const { return *m_replay; }

    // --- The typed lists (valid after configuration) ---------------------------------------------
    const std::vector<KivMechObject*>& GetCollectedObjects() const { return m_collected; }
    const std::vector<KivMechObject*>& GetMechObjects() const { return m_mechObjects; }
    // The objects outside the collected ones that the study brings to every step for its outputs.
    const std::vector<KivMechObject*>& GetRecordedObjects() const { return m_recordedObjects; }
    // Where SetTime stores the objects' time (AMechTimeBlock).
    const AMechTimeBlock& GetTimeBlock() const { return m_timeBlock; }
    const std::vector<KivKinMeasureBase*>& GetKinMeasures() const { return m_kinMeasures; }
    const std::vector<KivFixedRefFrame*>& GetFixedRefFrames() const { return m_fixedRefFrames; }
    const std::vector<KivSeg*>& GetSegments() const { return m_segments; }
    const std::vector<KivSeg*>& GetMissingSegments() const { return m_missingSegments; }
    const std::vector<KivMechObject*>& GetJoints() const { return m_joints; }
    const std::vector<KivKinEq*>& GetDrivers() const { return m_drivers; }
    const std::vector<KivKinEq*>& GetKinConstraints() const { return m_kinConstraints; }
    const std::vector<KivAppliedForce*>& GetAppliedForces() const { return m_appliedForces; }
    const std::vector<KivReacForce*>& GetReactionForces() const { return m_reactionForces; }
    const std::vector<KivMechObject*>& GetForceConstraints() const { return m_forceConstraints; }

    // --- Counts and times ------------------------------------------------------------------------
    std::int64_t GetPosCoordinateCount() const { return m_nPosCoords; }
    std::int64_t GetVelCoordinateCount() const { return m_nVelCoords; }
    std::int64_t GetPosRowCount() const { return m_nPosRows; }
    std::int64_t GetVelRowCount() const { return m_nVelRows; }
    std::int64_t GetAppliedForceComponentCount() const { return m_nAppliedComponents; }
    int GetTimeStepCount() const { return m_nTimeSteps; }
    double GetFirstTime() const { return m_firstTime; }
    double GetLastTime() const { return m_lastTime; }
    // Time point i of the study (tArray).
    double GetTimePoint(int i) const;
    bool IsPrepared() const { return m_prepared; }
    bool GetForceDepKinematics() const { return m_forceDepKinematics; }
    // Stores the flag and hands it to every constraint of the study (no constraint visited when each
    // already holds it as this study left it).
    void SetForceDepKinematics(bool on);

    // --- Operations of the study over the language ------------------------------------------------
    bool MomentHook(EvalMoment moment) override;
    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override;
    // The approximate positions of the study's real measures (StoreApproxPositions), the
    // energies, then the count.
    void CountOutputUpdate() override;
    virtual void UpdateEnergies();
    void ConfigureHook() override;
    // The dependencies of the load, after the reactions that the study's constraints put off are
    // made (the study collects them): they are made as early as a model text naming them would.
    void CollectDependencies() override;
    // The values of the design and time handlers (the time study's set-up) and of the position,
    // velocity, acceleration and force handlers: the study's tree, and for the last four also the
    // recorded objects' trees.
    virtual void CollectHandlerValues();
    // Also a member "t" of a mechanical object.
    bool IsAbscissaSource(const KivObject* object) const override;
    // The time abscissa sized to the time points, then the outputs.
    void PrepareOutputs() override;
    // The measure engine, then the output and run-time values.
    virtual void EvaluateOutputMoments();
    // The time on every mechanical object, then the study's time and its time values.
    void SetTime(double time) override;
    // The time values, then the position, velocity, acceleration and force values.
    virtual void EvaluateStepMoments();

    // One pass of a handler of the study (time, position, velocity, acceleration or force values)
    // right after the pass that placed the model at that moment: the objects the pass did not reach
    // are brought to the moment, then the values are evaluated. The hooks of the objects that the
    // pass's record brought to the moment are not called (they would do nothing).
    void EvaluateHandler(AExpressionHandler& handler);
    AExpressionHandler& GetPosHandler() const { return *m_posHandler; }
    AExpressionHandler& GetVelHandler() const { return *m_velHandler; }
    AExpressionHandler& GetAccHandler() const { return *m_accHandler; }
    AExpressionHandler& GetForceHandler() const { return *m_forceHandler; }
    // Off: the kinematic analysis and the equilibrium solve factorise every matrix densely, with
    // complete pivoting (on: square, regular matrices are factorised sparsely; the default).
    void SetSparseFactorisation(bool on) { m_sparseFactorisation = on; }
    // Off: the reaction solve and the outputs compute every Jacobian again instead of taking those
    // computed at the same positions earlier in the step (on: the default).
    void SetJacobianReuse(bool on) { m_jacobianReuse = on; }
    // Whether the last velocity analysis factorised sparsely.
    bool LastVelocityLevelWasSparse() const { return m_velSparse; }
    // Off: the reaction solve always factorises the equilibrium matrix, also where the velocity
    // factors would serve (on: the default).
    void SetReactionsWithVelocityFactors(bool on) { m_reactionsWithVelocityFactors = on; }
    // Whether the last reaction solve took the factors of the step's velocity Jacobian (the
    // equilibrium matrix being its transpose, each reaction that of one constraint row) instead of
    // factorising the equilibrium matrix.
    bool LastReactionsSolvedWithVelocityFactors() const { return m_reactionsOnVelocityFactors; }

    virtual void ClearObjectLists();
    virtual void AddObject(KivMechObject* object);
    // Adds `object` (and with `recursive` first its dependencies) to the collected list unless
    // the study has it already; a segment the study does not hold is reported missing.
    void AddWithDependencies(KivMechObject* object, const std::vector<KivSeg*>& segments, bool recursive);
    virtual void CollectObjects(const std::vector<KivMechObject*>& objects,
                                const std::vector<KivSeg*>& segments);
    // Forms tArray from tStart, tEnd and nStep unless the model defines it.
    virtual void CheckTimes();
    // Counts, allocates, registers and warns; then the study is prepared.
    virtual void ReportModelWarnings();
    virtual void FreeWorkArrays();
    // Gives the position and velocity factorisations the structure of the constraint Jacobians,
    // ordered, when the configuration left that due; then m_posStructured and m_velStructured hold.
    void StructureJacobiansWhenDue();
    // Restarts the model state before a run.
    virtual void ResetUpdateStamps();
    virtual int GetForceDepReactionCount();
    virtual const std::vector<int>& GetForceDepConstraintRows();
    virtual const std::vector<int>& GetOtherConstraintRows();
    virtual void UpdatePosAll();
    virtual void UpdateVelAll();
    virtual void UpdateAccAll();
    // The force stage; an applied force (Fin) that is NaN or infinite fails the step.
    virtual void UpdateForceAll();
    // Solves the active reactions from the equilibrium of the segments; failures are reported.
    virtual bool CheckKineticDeterminacy(bool includeForceDep);

    // --- The study's own analyses ------------------------------------------------------------------
    // One time step: positions by Newton-Raphson, then velocities and accelerations. Answers the
    // final kinematic error.
    double KinematicAnalysis(double time, double tolerance, int maxIterations, double initialStep,
                             bool positionOnly, bool forceDep, bool singleStep);
    // Lists the rows above the tolerance in the log.
    void ReportConstraintViolations(double tolerance);
    // After the analysis of a step: a reaction (Fout) that is NaN or infinite fails the step
    // (ReportNonFiniteResult). The segments' coordinates are the kinematic analysis's own check,
    // the applied forces are checked by the force stage (UpdateForceAll) and the muscle
    // activities where the recruitment answers.
    void CheckStepResults();
    // Fails the current step (the step counter and the time) with a message on the object that
    // names the result (quantity) and its value: reported and thrown.
    [[noreturn]] void ReportNonFiniteResult(const KivObject& object, const char* quantity,
                                            double value) const;

    // --- Services for the solvers ------------------------------------------------------------------
    void GetPosCoordinates(double* out) const;
    void SetPosCoordinates(const double* in);
    void GetVelCoordinates(double* out) const;
    void SetVelCoordinates(const double* in);
    // SetVelCoordinates where SetAccCoordinates of zeros follows (the start of the acceleration
    // analysis), with the step's velocity values (the velocity handler) between: when both passes
    // replay records of the same objects and the velocity values are only the objects' own, each
    // object is brought to the velocities and right after to zero accelerations in one pass over
    // the model, and the zero accelerations that follow find the model there. The results are
    // those of the two passes apart, to the bit.
    void SetVelCoordinatesBeforeZeroAcc(const double* in);
    void GetAccCoordinates(double* out) const;
    void SetAccCoordinates(const double* in);
    // SetAccCoordinates of zeros (+0.0 each), the same to the bit, without a vector to read.
    void SetZeroAccCoordinates();
    void GetPosCoordinateRates(double* out) const;
    void GetConstraintPos(double* out) const;
    void GetConstraintVel(double* out) const;
    // The rows of GetConstraintVel at rest (every segment's velocity zero: the rows' explicit time
    // derivatives) as a velocity pass at rest would leave them, told without the pass: answers
    // true with out filled when the configuration found every constraint able to tell its own
    // (KivKinEq::TellsVelAtRest) and every frame the constraints read at rest with the segments
    // (on a fixed frame or one of the study's segments); false, with nothing written, otherwise.
    bool GetConstraintVelAtRest(double* out) const;
    void GetConstraintAccTerms(double* out) const;
    // The right-hand side of the acceleration solve in one pass: GetConstraintAccTerms with its
    // first `rows` numbers negated (the sign bit flipped alone, as unary minus does), whatever the
    // terms leave there (the rows of a constraint without acceleration values, those past the
    // constraints' rows) negated as it stands.
    void GetConstraintAccRhs(double* out, std::size_t rows) const;
    // Row-major: position rows × position coordinates.
    void GetPosJacobian(double* out);
    // Row-major: velocity rows × velocity coordinates.
    void GetVelJacobian(double* out);
    // The constraint Jacobians in compressed rows, of a structure fixed at configuration.
    const KivKinJacobianAssembly& GetKinJacobians() const { return m_kinJacobians; }
    // The room the segment passes of the study's constraints, applied forces and reactions live in
    // since the configuration (in that order, as the update engines visit them).
    const KivKinJacobianArena& GetJacobianArena() const { return m_jacobianArena; }
    // The sparse factorisation that holds the position (velocity) Jacobian's structure ordered
    // since the configuration (ordered at the first question); null when the structure is not
    // square.
    const RUzod::SparseRowLU* GetOrderedJacobian(bool velocity) {
        StructureJacobiansWhenDue();
        return velocity ? (m_velStructured ? &m_velLU : nullptr) : (m_posStructured ? &m_posLU : nullptr);
    }
    // The sparse factorisation that holds the velocity Jacobian's structure, for a kinematic solver
    // to factorise the velocity Jacobian in (null when the structure is not square): the reaction
    // solve finds the step's factors there.
    RUzod::SparseRowLU* GetSharedVelocityFactorisation() {
        StructureJacobiansWhenDue();
        return m_velStructured ? &m_velLU : nullptr;
    }
    // The sparse factorisation that holds the position Jacobian's structure, for a kinematic solver
    // to factorise the position Jacobian in (null when the structure is not square). The study's
    // own position analysis factorises there as well.
    RUzod::SparseRowLU* GetSharedPositionFactorisation() {
        StructureJacobiansWhenDue();
        return m_posStructured ? &m_posLU : nullptr;
    }
    // The entries of the position (velocity) Jacobian in the order of that structure.
    void GetPosJacobianValues(double* values);
    void GetVelJacobianValues(double* values);
    // Row-major: applied-force components × velocity coordinates. Like the reaction solve, these
    // take the Jacobians computed at the current positions (see SetJacobianReuse).
    void GetAppliedForceJacobian(double* out);
    // Row-major: reaction components × velocity coordinates.
    void GetReactionJacobian(double* out);
    // The rows of the applied force of index `force` among GetAppliedForces (its components ×
    // velocity coordinates, row-major): its rows of GetAppliedForceJacobian, without the others'.
    // The applied forces' engine must have run (GetAppliedLoadsBySegment runs it).
    void GetAppliedForceRows(std::size_t force, double* out);
    // For every kind whose array is not null: the columns of its reaction components (velocity
    // coordinates × components of the kind, row-major), as ExtractReactionColumns takes them from
    // GetReactionJacobian, from the reactions' segment blocks without the dense reaction Jacobian.
    // Runs the reactions' engine; the kinds are those of the last classification.
    void GetReactionColumnsOfKinds(double* const columns[6]);
    void GetConstraintSoftFlags(int* out) const;
    // The weights of the rows flagged soft, in row order; answers their number.
    int GetSoftConstraintWeights(double* out) const;
    // The negated generalised load of inertia, weight and applied forces (velocity coordinates).
    void GetAppliedLoads(double* out, const double* appliedForceJacobian) const;
    // GetAppliedLoads over the segments each applied force acts on (the same sums in the same
    // order), without the dense applied-force Jacobian; runs the applied forces' engine.
    void GetAppliedLoadsBySegment(double* out);
    int ClassifyReactions();
    // The model-view description of the study: its segments with the constraint rows attached to
    // each, the joints, drivers and other constraints with the row totals, and the reaction forces
    // (when the study is prepared), in text mode `mode` (ATex::TextMode). Classifies the reactions.
    void WriteModelInformation(std::ostream& out, int mode);
    bool HasSystemDescription() const override { return true; }
    // The model information in the current text mode.
    void WriteSystemDescription(std::ostream& out) const override;
    int CountReactionComponents() const;
    // Row-major: velocity coordinates × components of the kind; column j the row of the j-th.
    void ExtractReactionColumns(int kind, double* out, const double* reactionJacobian) const;
    // Writes the values (zeros without them) into the components of the kind; answers the count.
    int AssignForceValues(int kind, const double* values);
    void GetForceDepOffsets(double* out) const;
    void SetForceDepOffsets(const double* in);
    void GetForceDepPositions(double* out) const;
    void GetForceDepReactions(double* out) const;
    KivRefFrame* GetInertialRefFrame() const;
    // Gravity turned into the axes of the inertial frame (global axes without one).
    void GetGravity(double out[3]) const override;
    int MarkObjects();

    // The reaction bookkeeping of the last classification.
    const std::vector<int>& GetReactionKinds() const { return m_reactionKind; }
    const std::vector<int>& GetReactionKindIndices() const { return m_reactionKindIndex; }
    int GetReactionKindCount(int kind) const { return m_reactionKindCount[kind]; }
    int GetReactionFirstIndex(const KivReacForce* reaction) const;

protected:
    // The once-flag of the redundant-reactions warning, re-armed at the start of every run.
    bool GetRedundantReactionsOnce() const { return m_redundantReactionsOnce; }
    void ClearRedundantReactionsOnce() { m_redundantReactionsOnce = false; }

private:
    void CheckTimesHook();
    // Fails the step (ReportNonFiniteResult) at the first element of the values that is not finite.
    void CheckFinite(const KivObject& object, const KivVector& values, const char* quantity) const;
    // Note m_energyElements, m_powerTerms and m_checkedResults anew.
    void NoteEnergyElements();
    // Each measure of m_approxMeasures keeps its position as its approximate position, as its
    // own output update would.
    void StoreApproxPositions();
    void NoteCheckedResults();
    void ReportMissingSegment(KivSeg* segment);
    // Brings into the step updates the objects the output files record but the study did not
    // collect (see the class comment).
    void CollectRecordedObjects();
    // Adds `object` (and what it depends on outside the study) to the recorded objects when every
    // segment it depends on is in the study; otherwise answers the first segment that is not.
    KivSeg* AddRecordedObject(KivMechObject* object);
    int FindSegmentIndex(const KivSeg* segment) const;
    // Whether GetConstraintVelAtRest can tell the rows, for the configured constraints.
    bool TellVelAtRest();
    // Notes m_velAtRestRuns from the configured constraints.
    void NoteVelAtRestRuns();
    // Notes m_constraintPosValues, m_constraintAccValues and m_constraintDims from the constraints,
    // when the move count or the version moved on since the last note.
    void NoteConstraintPlacesWhenMoved() const;
    // Makes m_measureEngine anew: the Jacobian refresh of every measure of the study, for the mirrors
    // the measures have now.
    void FillMeasureEngine();
    // Rows of one object (measure, constraint or force) over the velocity coordinates.
    void AssembleVelRows(KivKinMeasureBase& measure, int nRows, double* out, int ld);
    // The structure of the equilibrium matrix for the last classification of the reactions, found
    // when the classification (or the force-dependent switch) differs from the one it was found for.
    void PrepareEquilibriumStructure(bool includeForceDep);
    // The values of the equilibrium matrix in its structure, from the reactions' segment Jacobians.
    void FillEquilibriumMatrix();
    // Finds m_equilibriumFactorSlots for the sparse factors' structure as it now is.
    void MapEquilibriumToFactors();
    // Whether the equilibrium matrix of the last classification is, column for column, the
    // transposed velocity Jacobian: every active reaction component mirrors one constraint row (the
    // reaction takes its constraint's Jacobians over the same segments) and every row has one.
    // Found again when the classification or some measure's mirror changed (m_reactionVelocityRows).
    bool ReactionsAreVelocityRows();
    void FindReactionVelocityRows();
    // Whether the velocity factors hold the factors of the velocity Jacobian at the current
    // positions, as the reactions take it.
    bool VelocityFactorsStand() const;
    // The reactions from the velocity factors' transposed solve of the loads in m_reacRhs.
    void SolveReactionsWithVelocityFactors();
    // The solved reactions into the reactions' Fin and Fout: `on` for the On components in their
    // order, zeros for the Off ones, `forceDep` (or zeros without it) for the force-dependent ones.
    void AssignSolvedReactions(const double* on, const double* forceDep);
    struct SolvedPlace;
    // AssignSolvedReactions over the given places.
    static void WriteSolvedPlaces(const std::vector<SolvedPlace>& places, const double* on,
                                  const double* forceDep);
    // Appends the place of one component to `places`: to the last run when it continues it.
    static void AppendSolvedPlace(std::vector<SolvedPlace>& places, double* fin, double* fout, int kind,
                                  int index);
    // Notes m_velocitySolvedPlaces from m_solvedPlaces and m_reactionVelocityRows.
    void NoteVelocitySolvedPlaces();
    // Sizes the Fin and Fout of each reaction that AssignSolvedReactions writes to its configured
    // dimension and notes where its components' values go (m_solvedPlaces).
    void NoteSolvedPlaces();
    bool IsStateOf(const KivObject* state, const KivEnumState* wanted) const;
    // Whether the reactions' types hold the states of the last classification.
    bool ReactionStatesAsClassified() const;
    // ReactionStatesAsClassified while the reactions' states lie where m_classifiedStatesPlaces
    // noted them.
    bool NotedStatesAsClassified() const;
    // Notes where the reactions' states lie (m_classifiedStatesPlaces) from m_classifiedTypes.
    void NoteClassifiedStatesPlaces();
    // Notes a component's state in the classification's tables; false (nothing noted) when the
    // table of distinct states is full.
    bool NoteClassifiedState(const KivObject* state);
    // The force pass of one force: its positions and velocities unless the step's values have
    // brought it there since the model was placed, then its force.
    void UpdateForceOf(KivMechObject& force);
    // The update passes' roots after the fixed frames: the segments, then the constraints.
    template <typename Visit> void VisitSegmentsAndConstraints(Visit&& visit) {
        for (KivSeg* segment : m_segments)
            visit(*segment);
        for (KivKinEq* constraint : m_kinConstraints)
            visit(*constraint);
    }
    void DropUpdateOrders();
    // Moves gMechUpdateStamp on to a new pass, past the stamp of zero accelerations that a pass of
    // SetVelCoordinatesBeforeZeroAcc computed and that no SetAccCoordinates took up.
    void BeginPass();
    // Whether the model stands where SetVelCoordinatesBeforeZeroAcc left it, with the zero
    // accelerations that pass computed not taken up yet; taking them up moves the pass stamp on
    // to theirs.
    bool StandsAtComputedZeroAcc() const {
        return m_zeroAccStamp != 0 && gMechUpdateStamp == m_zeroAccStamp - 1;
    }
    void TakeUpComputedZeroAcc() {
        gMechUpdateStamp = m_zeroAccStamp;
        m_zeroAccStamp = 0;
    }
    double PositionLoop(double tolerance, int maxIterations, double initialStep, bool singleStep, bool& done);
    // The Newton step m_delta of the position loop by the dense complete-pivoting factorisation
    // of m_jac (rows × cols), with its rank handling and refinement.
    void DensePositionStep(int rows, int cols, int& attempts);
    // Sizes the dense steps' residual and row and column orders of the position (velocity) level,
    // all zeros, unless the preparation's sizes stand already.
    void SizeDenseWork(bool velocity);
    // The position (velocity) Jacobian at the current positions (rows × cols when dense):
    // true when its sparse factors are ready, false when it waits in m_jac (m_velJac) for the
    // dense factorisation.
    enum class JacobianLevel { Position, Velocity };
    bool FactorJacobian(JacobianLevel level, int rows, int cols);
    // Solves the velocity-level system for m_velRhs with the factors of the last velocity
    // analysis; answers the count of unsolvable equations.
    int SolveVelocityLevel(int rows, int cols);
    // Factorises the velocity Jacobian and solves it for the rates at rest in m_velRhs: the
    // solved velocities in m_velCoords, or the analysis's failure raised.
    void SolveVelocities(int rows, int cols);
    void VelocityAndAccelerationAnalysis(bool positionOnly);
    void ReportStepFailure(double tolerance);
    double EvaluatePositionError(double& l1);

    // --- What the study is (members) ------------------------------------------------------------
    KivObjectPtrArray* m_mechObjectExclude;
    KivVar* m_tStart;
    KivVar* m_tEnd;
    KivIntVar* m_nStep;
    KivVector* m_tArray;
    KivIntVar* m_updTArray;
    KivSwitchVar* m_tArrayOnOff;
    KivOprSetMechStudyRefFrame* m_referenceFrame;
    KivVec3* m_gravity;
    KivVar* m_kinematicError;
    KivVar* m_ekin;
    KivVar* m_epot;
    KivVar* m_emech;
    KivVar* m_pmech;
    KivOperationReplay* m_replay;
    std::unique_ptr<AExpressionHandler> m_posHandler;
    std::unique_ptr<AExpressionHandler> m_velHandler;
    std::unique_ptr<AExpressionHandler> m_accHandler;
    std::unique_ptr<AExpressionHandler> m_forceHandler;

    // --- What the configuration collected -------------------------------------------------------
    std::vector<KivMechObject*> m_collected;
    std::vector<KivMechObject*> m_mechObjects;
    // Objects outside m_mechObjects whose values the study's outputs record (CollectRecordedObjects).
    std::vector<KivMechObject*> m_recordedObjects;
    // Where SetTime stores the time of the objects of both lists.
    AMechTimeBlock m_timeBlock;
    // The objects of m_mechObjects, in its order, that have energies (the segments) and those that
    // have a mechanical power (the forces and drivers): the study's energies and power sum these alone.
    std::vector<KivMechObject*> m_energyObjects;
    std::vector<KivMechObject*> m_powerObjects;
    // Where the energy objects keep the numbers GetEkin and GetEpot answer (two for each, in the
    // order of m_energyObjects), noted when the storage move count of real-number data was
    // m_energyElementsMoves: the study's energies read them from the objects' storage without
    // asking each object.
    std::vector<const double*> m_energyElements;
    std::uint64_t m_energyElementsMoves = UINT64_MAX;
    // Noted with them, where every object keeps its second number right after its first (a
    // segment configured in its own storage): the first of each object's numbers alone, so that
    // the sums read half as many places; empty otherwise.
    std::vector<const double*> m_energyPairs;
    // Each power object's terms where its power is a plain sum of products whose factors the
    // object tells (a reaction of the base class, a driver): the sum from +0.0 of a[i] · b[i] over
    // n, in that order, as the object computes it; `a` null for an object that is asked. Noted
    // with m_energyElements, in the order of m_powerObjects.
    // The counts n lie apart from the factors, and the object asked is the one of m_powerObjects
    // at the same place, so that the walk reads few lines.
    struct PowerTerms {
        const double* a = nullptr;
        const double* b = nullptr;
    };
    std::vector<PowerTerms> m_powerTerms;
    std::vector<int> m_powerCounts;
    // The measures of m_mechObjects, in its order, that keep approximate positions (the next
    // step's first guess; the real measures): the study's output update stores them itself, in one
    // pass, and a step leaves their output counters out (their output update does nothing else).
    // The set holds them all; the list only those that may keep any (KivKinMeasureReal::
    // MayKeepApproxPos), which the pass visits.
    std::vector<KivKinMeasureReal*> m_approxMeasures;
    std::unordered_set<const KivObject*> m_approxMeasureSet;
    // Where the reactions keep the elements of Fout and how many there are, in the order of
    // m_reactionForces, noted when the storage move count was m_checkedResultsMoves: the check of
    // a step reads the numbers without visiting each reaction and its member. The reaction of
    // each, which only a step that fails reads, is kept apart in the same order, so that the
    // check reads four results to a line.
    struct CheckedResult {
        const double* numbers;
        int count;
    };
    std::vector<CheckedResult> m_checkedResults;
    std::vector<const KivReacForce*> m_checkedReactions;
    std::uint64_t m_checkedResultsMoves = UINT64_MAX;
    std::vector<KivKinMeasureBase*> m_kinMeasures;
    std::vector<KivFixedRefFrame*> m_fixedRefFrames;
    std::vector<KivSeg*> m_segments;
    std::vector<KivSeg*> m_missingSegments;
    std::vector<KivMechObject*> m_joints;
    std::vector<KivKinEq*> m_drivers;
    std::vector<KivKinEq*> m_kinConstraints;
    std::vector<KivAppliedForce*> m_appliedForces;
    std::vector<KivReacForce*> m_reactionForces;
    // Per reaction force: whether its force update is the base one (the force's bit among its
    // stamp-only kinds), which the configuration fixes, 1, and 2 where it is and the force has no
    // dependencies at m_reactionDependencyVersion (of gMechDependencyVersion), which only a change
    // of some member list changes; 0 otherwise. Noted by the first force pass after the
    // configuration or such a change.
    std::vector<char> m_reactionForceStampOnly;
    // Per reaction force, where its pass stamps lie (noted with the marks above): the force pass
    // stamps the reactions without reading each one.
    std::vector<KivMechObject::PassSlotPlace> m_reactionForceSlots;
    std::uint64_t m_reactionDependencyVersion = 0;
    std::vector<KivMechObject*> m_forceConstraints;
    std::unordered_map<const KivSeg*, int> m_segmentIndex;
    // The order of the update passes over the frames, segments and constraints, per kind
    // (position, velocity, acceleration, force), recorded by the first pass of each kind.
    KivMechUpdateOrder m_updateOrders[4];

    // --- Time bookkeeping -----------------------------------------------------------------------
    int m_nTimeSteps = 1;
    double m_firstTime = 0.0;
    double m_lastTime = 0.0;
    const double* m_tArrayData = nullptr;

    // --- Counts of the preparation --------------------------------------------------------------
    std::int64_t m_nFixedRefFrames = 0;
    std::int64_t m_nSegments = 0;
    std::int64_t m_nJoints = 0;
    std::int64_t m_nDrivers = 0;
    std::int64_t m_nKinConstraints = 0;
    std::int64_t m_nAppliedForces = 0;
    std::int64_t m_nKinMeasures = 0;
    std::int64_t m_nPosCoords = 0;
    std::int64_t m_nVelCoords = 0;
    std::int64_t m_nPosRows = 0;
    std::int64_t m_nVelRows = 0;
    std::int64_t m_nAppliedComponents = 0;
    std::int64_t m_nConstraintRows = 0;

    // --- Global enumeration states ----------------------------------------------------------------
    KivEnumState* m_stateOff = nullptr;
    KivEnumState* m_stateOn = nullptr;
    KivEnumState* m_stateNonNegative = nullptr;
    KivEnumState* m_stateNonPositive = nullptr;

    // --- Reaction bookkeeping ---------------------------------------------------------------------
    std::unordered_map<const KivReacForce*, int> m_reactionFirstIndex;
    std::vector<int> m_reactionKind;
    std::vector<int> m_reactionKindIndex;
    int m_reactionKindCount[6] = {};
    std::vector<KivKinEq*> m_forceDepConstraints;
    std::vector<KivReacForce*> m_forceDepReactions;
    std::vector<int> m_forceDepComponents;
    std::vector<int> m_forceDepRows;
    std::vector<int> m_otherRows;
    // Whether GetConstraintVelAtRest tells the rows (found with the preparation).
    bool m_velAtRestTold = false;
    // What GetConstraintVelAtRest writes, constraint after constraint in m_kinConstraints' order,
    // as the configuration fixes it: the rows of a constraint whose velocities at rest are those
    // of the constraint class itself (zeros), and those of the constraints before or after it
    // likewise, in one run of `count` zeros (null `constraint`); every other constraint in a run of
    // its own, which it writes (its configured dimension). Noted with m_velAtRestTold.
    struct VelAtRestRun {
        const KivKinEq* constraint;
        std::size_t count;
    };
    std::vector<VelAtRestRun> m_velAtRestRuns;
    // Where each constraint of m_kinConstraints keeps its position values and its acceleration
    // values, and its configured dimension, in that order, noted when the storage move count of
    // real-number data and the measures' mirror version (which every configuration of a measure
    // moves on) were m_constraintPosMoves and m_constraintPosMirrors: GetConstraintPos and
    // GetConstraintAccRhs read the values without visiting each constraint. Used only when every
    // constraint's dimension was configured (m_constraintPosNoted).
    mutable std::vector<const double*> m_constraintPosValues;
    mutable std::vector<const double*> m_constraintAccValues;
    mutable std::vector<int> m_constraintDims;
    mutable std::uint64_t m_constraintPosMoves = UINT64_MAX;
    mutable std::uint64_t m_constraintPosMirrors = UINT64_MAX;
    mutable bool m_constraintPosNoted = false;
    // Whether m_forceDepRows and m_otherRows hold the rows of the configured constraints.
    bool m_constraintRowsSorted = false;
    // The types' states the last classification was made for, one per reaction component: its
    // place in m_classifiedStateTable (the distinct states met, null among them where a component
    // had none), and whether the classification stands (ClearObjectLists re-arms it).
    std::vector<std::uint8_t> m_classifiedStates;
    std::vector<const KivObject*> m_classifiedStateTable;
    bool m_reactionsClassified = false;
    // Counts the classifications made (each one writes m_reactionKind anew).
    std::uint64_t m_reactionClassifications = 0;
    // The types' data of each reaction of m_reactionForces, in its order, where its states lay at
    // that classification (a hint for the check's early requests) and the number of components it
    // had: the check that the classification stands reads the states without visiting each
    // reaction.
    struct ClassifiedTypes {
        const AEnumData* types;
        const void* statesHint;
        int dim;
    };
    std::vector<ClassifiedTypes> m_classifiedTypes;
    // Of each reaction of m_classifiedTypes, in its order, where its types' states lay and how many
    // of its components had one when the storage move count of enumeration data was
    // m_classifiedStatesMoves: while the count is that, the states are there and as many, and the
    // check reads them without visiting the types' data.
    struct ClassifiedStates {
        KivEnumState* const* states;
        std::uint32_t typed;
        std::uint32_t dim;
    };
    // Where the states of a reaction of `dim` components with these types lie, as they now are.
    static ClassifiedStates StatesPlaceOf(const AEnumData& types, int dim);
    std::vector<ClassifiedStates> m_classifiedStatesPlaces;
    std::uint64_t m_classifiedStatesMoves = 0;
    // Where AssignSolvedReactions writes the value of each component of the kinds it writes (On,
    // Off, force-dependent), in component order, in runs: consecutive components of one kind whose
    // elements of Fin and of Fout follow one another, and whose numbers among the components of
    // their kind do too (an Off run's, which take zeros, need not). A run holds its first
    // component's elements of Fin and Fout, that component's number among its kind, the count and
    // the kind: a joint's reaction is one run of its components instead of one place each. Noted
    // for the classification in force (m_solvedPlacesClassified) when the storage move count of
    // real-number data was m_solvedPlacesMoves: a step writes the values without visiting the
    // reactions and their members.
    struct SolvedPlace {
        double* fin;
        double* fout;
        std::int32_t index;
        std::uint16_t count;
        std::uint8_t kind;
    };
    static_assert(sizeof(SolvedPlace) == 24, "a run takes what one component's place took");
    std::vector<SolvedPlace> m_solvedPlaces;
    std::uint64_t m_solvedPlacesMoves = UINT64_MAX;
    bool m_solvedPlacesClassified = false;
    // The places of m_solvedPlaces for the solve with the velocity factors: an On component's
    // number is its row of the solved loads (m_reactionVelocityRows), every other component is
    // written zero (kind Off). Noted again when the places or the rows are.
    std::vector<SolvedPlace> m_velocitySolvedPlaces;
    bool m_velocitySolvedPlacesNoted = false;
    // Per reaction component: its reaction force and its number within it.
    std::vector<KivReacForce*> m_componentReaction;
    std::vector<int> m_componentNumber;

    // --- Work arrays, sized at preparation --------------------------------------------------------
    // The dense complete-pivoting steps' residual and orders (m_residual, m_rowPerm, m_colPerm,
    // m_velRowPerm, m_velColPerm) are sized by the first dense step after the preparation
    // (SizeDenseWork): a study whose matrices the sparse factors take never has them.
    std::vector<double> m_q, m_delta, m_phi, m_jac, m_jacCopy, m_residual;
    std::vector<int> m_rowPerm, m_colPerm;
    std::vector<double> m_velJac, m_velRhs, m_velCoords;
    std::vector<int> m_velRowPerm, m_velColPerm;
    std::vector<double> m_reacRhs;
    // Sparse factors of the square position, velocity and equilibrium matrices; the dense
    // complete-pivoting factors above serve every kinematic matrix they do not accept. The position and
    // velocity factors of a square system hold the structure of m_kinJacobians (then m_jac,
    // m_jacCopy and m_velJac are sized only for a matrix the sparse factors refuse).
    RUzod::SparseRowLU m_posLU, m_velLU, m_reacLU;
    KivKinJacobianAssembly m_kinJacobians;
    KivKinJacobianArena m_jacobianArena;
    bool m_posStructured = false;
    bool m_velStructured = false;
    // Set by the configuration: the position and velocity factorisations take the structure of
    // m_kinJacobians and order it when they are first needed, so that a model loaded and not run
    // never orders them.
    bool m_structuresDue = false;
    // The equilibrium matrix (velocity coordinates × active reaction components) by rows, in the
    // structure of the segments each reaction acts on, columns ascending; m_equilibriumSlots gives
    // the slot of each number the fill reads (per reaction, its segments, its active components,
    // 6 each), m_equilibriumActive whether a reaction has an active component at all.
    std::vector<int> m_equilibriumStarts, m_equilibriumColumns, m_equilibriumSlots;
    std::vector<double> m_equilibriumValues;
    std::vector<int> m_equilibriumColumnOf;
    std::vector<char> m_equilibriumActive;
    // The classification the structure was found for, and the number of classifications made
    // when it was last found to be that one (m_reactionClassifications): a step that did not
    // classify the reactions again does not compare the kinds.
    std::vector<int> m_equilibriumKinds;
    std::uint64_t m_equilibriumClassification = UINT64_MAX;
    bool m_equilibriumForceDep = false;
    bool m_equilibriumBuilt = false;
    // The slot in the sparse factors' values of each number the fill reads (in the fill's order),
    // -1 where the factors' structure left out an entry that was zero when they were analysed;
    // valid while m_equilibriumInPlace. The fill then writes the factors' values itself, and no
    // step gathers them through a comparison of the two structures.
    std::vector<int> m_equilibriumFactorSlots;
    bool m_equilibriumInPlace = false;
    // The last fill found a non-zero where the factors' structure has none: they are analysed again.
    bool m_equilibriumOutside = false;
    // The reactions solved with the velocity factors (ReactionsAreVelocityRows): per active reaction
    // component in its order, its row of the velocity Jacobian; whether the structure allows it,
    // and the mirror version it was found for (valid while m_reactionVelocityRowsFound).
    std::vector<int> m_reactionVelocityRows;
    bool m_reactionsAreVelocityRows = false;
    bool m_reactionVelocityRowsFound = false;
    std::uint64_t m_reactionVelocityRowsVersion = 0;
    // What the values in m_velLU were assembled for: the position state, m_velLU's factorisation
    // count then (its factors are of those values when the count is one more), and whether
    // force-dependent kinematics was on.
    std::uint64_t m_velValuesState = 0;
    std::size_t m_velValuesFactorisations = 0;
    bool m_velValuesForceDep = false;
    bool m_reactionsOnVelocityFactors = false;
    bool m_reactionsWithVelocityFactors = true;
    // The complete-pivoting factors of the equilibrium matrices the sparse factors do not accept
    // (and of all of them with sparse factorisation off): the rank check and the solve.
    RUzod::SparseFullPivotLU m_reacFullLU;
    bool m_velSparse = false;
    bool m_sparseFactorisation = true;
    bool m_jacobianReuse = true;
    std::vector<double> m_block;
    // Segment incidence per object: the study's segment indices each object acts on.
    std::vector<std::vector<int>> m_constraintSegments, m_appliedSegments, m_reactionSegments;
    // Per reaction, the place of each of m_reactionSegments' segments among the reaction's own
    // segments: where the equilibrium fill reads its block.
    std::vector<std::vector<std::size_t>> m_reactionBlocks;
    // Per reaction with rows zero at every state (a driver's over many joints), per block of
    // m_reactionBlocks, the rows that can be other than zero, ascending; empty for a reaction whose
    // every row can. The equilibrium matrix holds those rows alone.
    std::vector<std::vector<std::vector<int>>> m_reactionNonZeroRows;
    std::unique_ptr<AKivUpdateEngine> m_constraintEngine, m_appliedEngine, m_reactionEngine, m_measureEngine;
    // The mirror version (GetMeasureMirrorVersion) m_measureEngine was filled for: the reactions it
    // judges by the stamps of the constraints whose storage they show are those of that version.
    std::uint64_t m_measureEngineVersion = 0;

    // --- Flags --------------------------------------------------------------------------------------
    std::unordered_set<KivMechObject*> m_addingWithDependencies;
    // While the set-up collects its objects: the segments of the list it hands to CollectObjects
    // (m_segmentListSet of m_segmentList), so that a segment is found without a search of the list.
    const std::vector<KivSeg*>* m_segmentList = nullptr;
    std::unordered_set<const KivSeg*> m_segmentListSet;
    bool m_redundantReactionsOnce = true;
    bool m_forceDepKinematics = false;
    // The switch last handed to every constraint and KivKinEq::GetForceDepSwitchCount right after;
    // the constraints need no visit while both stand (see SetForceDepKinematics). Forgotten when
    // the constraint list changes.
    bool m_constraintSwitchesSet = false;
    bool m_constraintSwitchesOn = false;
    std::uint64_t m_constraintSwitchCount = 0;
    bool m_prepared = false;
    bool m_inTimeHook = false;
    bool m_inOutputHook = false;
    int m_velRank = 0;

    // --- Where the step stands ----------------------------------------------------------------------
    // The update passes that last placed the model's positions and its velocities (a position
    // places both): an object refreshed in that pass or a later one is current in that kind.
    std::int32_t m_posPlacedStamp = 0;
    std::int32_t m_velPlacedStamp = 0;
    // The stamp of the zero accelerations that SetVelCoordinatesBeforeZeroAcc computed with the
    // velocities (one past its velocity pass), until SetAccCoordinates takes them up or another
    // pass begins; 0 when there are none.
    std::int32_t m_zeroAccStamp = 0;
};
