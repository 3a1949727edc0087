#pragma once
// The base of Kivano's design optimisers: the problem worked on, the convergence tolerances and
// test, and the progress log. The design study (and force-dependent kinematics) construct one
// solver, fill in its settings, call Initialize, then Step repeatedly, asking IsConverged after
// each step; a step that answers false ends the run and statusText says why.

#include "RUzod/linalg/CMathObject.h"

#include <cstdint>
#include <iosfwd>
#include <vector>

namespace RUzod::Opt {

class COptProb;

class COptSolver : public CMathObject {
public:
    // With boundsAsConstraints the variables' bounds count as 2·nVar extra constraint functions.
    COptSolver(COptProb* problem, bool boundsAsConstraints);
    ~COptSolver() override;
    COptSolver(const COptSolver&) = delete;
    COptSolver& operator=(const COptSolver&) = delete;

    // Clears the run state; false when bounds count as constraints and a variable has none.
    virtual bool Initialize();
    // One iteration; false, with statusText set, when it failed.
    virtual bool Step() = 0;
    // Both tests passed at the last CheckConvergence.
    virtual bool IsConverged();
    // Objective change below objectiveTol, and every variable's change relative to its range
    // below its design tolerance, since RecordStart; false before any RecordStart.
    virtual bool CheckConvergence();

    // Remembers the objective and the design variables at the start of a step.
    void RecordStart();

    COptProb* problem;
    bool boundsAsConstraints;
    std::uint64_t nVar;
    std::uint64_t nFun;
    std::uint64_t nCon;
    // Null, or the reason of the last failed step.
    const char* statusText = nullptr;
    double objectiveTol = 0.0;
    std::vector<double> designTol;
    bool objectiveConverged = false;
    bool designConverged = false;
    bool started = false;
    double objectiveAtStart = 0.0;
    std::vector<double> designAtStart;
    // upperBound - lowerBound of each variable, taken at construction.
    std::vector<double> range;
    // Progress lines go here when set.
    std::ostream* log = nullptr;
    // Per constraint function j (1..nCon): the margin below 0 from which it counts as active.
    std::vector<double> activeTol;

protected:
    // Writes one progress line when a log is set.
    void LogLine(const char* text);
};

} // namespace RUzod::Opt
