#pragma once
// The musculoskeletal studies:
//
//   KivanoStudy    a kinematic study whose InverseDynamics recruits the muscles at every time
//                  step (KivMechOprInvMuscleDynAnl). It keeps the muscles, ligaments and muscle
//                  activity constraints it holds in lists of their own, reports the largest
//                  activity of a step (MaxMuscleActivity) and the metabolic power of its muscles
//                  (Pmet; Pmet2 per model of MetabolicModel2), and gives muscles without a
//                  metabolic model of their own its MetabolicModel:
//
//     KivanoStudy Study = {
//       KivSeg &Rod = Main.Rod;  KivRevoluteJoint &Hinge = Main.Hinge;
//       KivGeneralMuscle &M1 = Main.M1;  KivGeneralMuscle &M2 = Main.M2;
//       Gravity = {0.0, -9.81, 0.0};
//       InverseDynamics.Criterion.Type = MR_Quadratic;
//     };
//
//   KivanoStudy1   kept so that old models load: its members are deprecated and read by nothing
//
// The study also offers the services with which the recruitment problem of one time step is
// built and finished (DArid::CMuscleSystemModelForKivanoStudy): the active muscles and their
// equilibrium columns, the elimination of the plain reactions from the equilibrium equations,
// their recovery after the solve, and the hand-back of the muscle forces.

#include "KivModelLib/studies/KivKinStudy.h"

#include <vector>

// The note of the study members that earlier versions read and this one ignores.
extern const char* const DeprecatedSinceVersion4Note;

class KivFileVar;
class KivForceConOnMuscleActivity;
class KivLigament;
class KivMechOprInvMuscleDynAnl;
class KivMetabModelBase;
class KivMuscle;
class KivObjectPtrVar;

class KivanoStudy : public KivKinStudy {
    KIV_RUNTIME_CLASS(KivanoStudy)
    KivanoStudy(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivanoStudy() override;

    static KivanoStudy* DynamicCast(KivObject* object);

    // --- Members ---------------------------------------------------------------------------------
    KivMechOprInvMuscleDynAnl& GetInverseDynamics() const { return *m_inverseDynamics; }
    KivFileVar& GetEquilEqExportFileName() const { return *m_equilEqExportFileName; }
    KivVar& GetMaxMuscleActivity() const { return *m_maxMuscleActivity; }
    KivObjectPtrVar& GetMetabolicModel() const { return *m_metabolicModel; }
    KivVar& GetPmet() const { return *m_pmet; }
    KivObjectPtrArray& GetMetabolicModel2() const { return *m_metabolicModel2; }
    KivObjectPtrArray& GetMetabolicMuscles2() const { return *m_metabolicMuscles2; }
    KivVector& GetPmet2() const { return *m_pmet2; }

    // --- The study's own lists (valid after configuration) ----------------------------------------
    const std::vector<KivMuscle*>& GetMuscles() const { return m_muscles; }
    const std::vector<KivLigament*>& GetLigaments() const { return m_ligaments; }
    const std::vector<KivForceConOnMuscleActivity*>& GetActivityConstraints() const {
        return m_activityConstraints;
    }
    // The metabolic model of the muscles without their own; null without one.
    KivMetabModelBase* GetDefaultMetabModel() const { return m_defaultMetabModel; }

    // --- Overrides of the mechanical study ---------------------------------------------------------
    void ConfigureHook() override;
    void ClearObjectLists() override;
    void AddObject(KivMechObject* object) override;
    void ReportModelWarnings() override;
    void FreeWorkArrays() override;
    void ResetUpdateStamps() override;

    // The evaluation of Pmet: the muscles' metabolic power summed, and Pmet2 per model.
    virtual void UpdatePmet();

    // --- Services of the recruitment problem --------------------------------------------------------
    // Runs the force stage, makes every muscle whose strength exceeds `threshold` active (the
    // others get force 0) and answers, per active muscle in order, its strength, its nominal
    // strength and its force per unit activation; fills the muscle columns and the reaction
    // columns of the kinds 2, 3 and 4 (and the study's load right-hand side). A strength that is
    // NaN or infinite fails the step.
    void BuildMuscleEquilibrium(std::vector<double>& strengths, std::vector<double>& nominalStrengths,
                                std::vector<double>& forceGradients, double threshold);
    // The active muscles of the last BuildMuscleEquilibrium.
    const std::vector<KivMuscle*>& GetActiveMuscles() const { return m_activeMuscles; }
    // Column i of the active muscles' equilibrium block over the velocity coordinates (row-major,
    // velocity coordinates × active muscles).
    const std::vector<double>& GetMuscleColumns() const { return m_muscleColumns; }
    // The reaction columns of kind 2, 3 or 4 (row-major, velocity coordinates × components of the
    // kind), of kind 1, of kind 5, and the right-hand side of the equilibrium equations.
    const std::vector<double>& GetReactionColumns(int kind) const;
    const std::vector<double>& GetLoadRhs() const { return m_rhs; }

    // Eliminates the plain reactions y from A·x + B·y = b (n equations, m recruited variables x,
    // r eliminated columns; A n × m and B n × r row-major, both transformed in place as is b). The
    // reduced equations are the n − rank rows answered in reducedA ((n − rank) × m) and reducedB.
    // rowOrder and colOrder need room for max(n, r) entries.
    void ReduceEquilibrium(int n, int m, int r, double* A, double* B, double* b, int* rowOrder, int* colOrder,
                           std::vector<double>& reducedA, std::vector<double>& reducedB, int& rank,
                           int& remaining);
    // Writes the eliminated reactions behind the m recruited values of `solution` (r places),
    // from the rows that ReduceEquilibrium kept in A and b.
    void RecoverEliminatedReactions(int rank, int remaining, int m, int r, double* solution,
                                    const int* rowOrder, const int* colOrder, const double* A,
                                    const double* b) const;
    // Gives each active muscle its force, the muscles in order over consecutive entries.
    void SetMuscleForces(const double* forces);

private:
    KivMechOprInvMuscleDynAnl* m_inverseDynamics;
    KivFileVar* m_equilEqExportFileName;
    KivVar* m_maxMuscleActivity;
    KivObjectPtrVar* m_metabolicModel;
    KivVar* m_pmet;
    KivObjectPtrArray* m_metabolicModel2;
    KivObjectPtrArray* m_metabolicMuscles2;
    KivVector* m_pmet2;

    std::vector<KivMuscle*> m_muscles;
    std::vector<KivLigament*> m_ligaments;
    std::vector<KivForceConOnMuscleActivity*> m_activityConstraints;
    KivMetabModelBase* m_defaultMetabModel = nullptr;

    // --- Work arrays of the recruitment services ---------------------------------------------------
    int m_nMuscles = 0;
    std::vector<KivMuscle*> m_activeMuscles;
    std::vector<double> m_muscleColumns;
    // Per kind, sized at the first build (the classification decides the widths).
    std::vector<double> m_reactionColumns[6];
    std::vector<double> m_forceRows; // one applied force's rows over the velocity coordinates
    std::vector<double> m_rhs;
    bool m_notLoadedOnce = true;
};

class KivanoStudy1 : public KivMechStudy1 {
    KIV_RUNTIME_CLASS(KivanoStudy1)
    KivanoStudy1(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivanoStudy1() override;
};
