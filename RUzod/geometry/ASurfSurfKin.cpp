/*
 * Holds the poses of two triangle surfaces and the contact results found between them, and answers
 * queries from those results. A pose setter stores a changed pose, clears upToDate and, once both
 * poses are known, refreshes the relative transforms. Some queries call the derived class's Update
 * first; the const getters read what the last update left, so after a pose change an updating
 * query has to come before them. Contact points are kept as pointers into the vertex surface's
 * arrays, which must stay in place meanwhile.
 */
#include "RUzod/geometry/ASurfSurfKin.h"

#include "RUzod/geometry/Surface.h"
#include "RUzod/linalg/Vec3.h"
#include "core/AParFun.h"

#include <algorithm>
#include <cmath>
#include <ostream>

namespace AMech {

using RUzod::Vec3::MulMat;
using RUzod::Vec3::MulMatT;

namespace {

// C = Aᵀ·B for row-major 3 × 3 matrices.
void MulTransposed(const double* A, const double* B, double* C) {
    // C is written while A and B are still being read, so it must not share storage with either.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            C[3 * i + j] = A[i] * B[j] + A[3 + i] * B[3 + j] + A[6 + i] * B[6 + j];
}

} // namespace

ASurfSurfKin::ASurfSurfKin(Surface* vertexSurface, Surface* targetSurface, AParFun* pressure, double minDepth,
                           double maxDepth)
    : vertexSurface(vertexSurface), vertices(vertexSurface->GetVertices()),
      vertexNormals(vertexSurface->GetVertexNormals()), triangleCorners(vertexSurface->GetTriangles()),
      nV(vertexSurface->GetNumVertices()), nT(vertexSurface->GetNumTriangles()), targetSurface(targetSurface),
      pressure(pressure), minDepth(minDepth), maxDepth(maxDepth) {
    // Twice the largest distance of a triangle's corner from its centroid.
    double largest2 = 0;
    for (int t = 0; t < nT; ++t) {
        const double* c[3];
        for (int j = 0; j < 3; ++j)
            c[j] = &vertices[3 * static_cast<std::size_t>(triangleCorners[3 * t + j])];
        double centroid[3];
        for (int i = 0; i < 3; ++i)
            centroid[i] = (c[0][i] + c[1][i] + c[2][i]) / 3.0;
        for (int j = 0; j < 3; ++j)
            largest2 = std::max(largest2, RUzod::Vec3::Distance2(centroid, c[j]));
    }
    // Squares are compared and one root is taken at the end. Corners (0,0,0), (3,0,0) and (0,3,0)
    // have centroid (1,1,0) and squared distances 2, 5 and 5, so the threshold is 2·√5, about
    // 4.47.
    largeMoveThreshold = 2.0 * std::sqrt(largest2);
    const auto count = static_cast<std::size_t>(nV);
    records.assign(count, ClosestPointRecord{-1.0, 0, 0, 0});
    // A status of -2 means not visited, -1 visited without contact, and 0 or more the index of the
    // patch.
    status.assign(count, -2);
    previousStatus.assign(count, -2);
    elements.resize(static_cast<std::size_t>(nT));
}

ASurfSurfKin::~ASurfSurfKin() = default;

namespace {

// Stores a new pose when it differs from the stored one; answers the translation change, or −1
// when nothing changed.
double StorePose(const double* position, const double* rotation, bool wasSet, double* p, double* R) {
    // A first pose counts as changed even if it equals the initial identity, because 1e300 passes
    // the test below.
    double rotationChange = 1e300;
    if (wasSet) {
        rotationChange = 0;
        for (int k = 0; k < 9; ++k)
            rotationChange = std::max(rotationChange, std::fabs(rotation[k] - R[k]));
    }
    const double d[3] = {position[0] - p[0], position[1] - p[1], position[2] - p[2]};
    const double e = RUzod::Vec3::Length(d);
    // A rejected change is not stored, so tiny steps add up against the old pose until they pass
    // the limit. A pure rotation is stored and answers 0, which is why callers test for >= 0.
    if (!(e > 1e-15 || rotationChange > 1e-15))
        return -1;
    std::copy_n(position, 3, p);
    std::copy_n(rotation, 9, R);
    return e;
}

} // namespace

void ASurfSurfKin::SetVertexSurfacePose(const double* position, const double* rotation, bool reset) {
    if (reset) {
        upToDate = false;
        largeMove = true;
    }
    const double e = StorePose(position, rotation, vertexPoseSet, pA, RA);
    if (e >= 0) {
        upToDate = false;
        // Only translation counts here: with a threshold of 4.47 a shift of 5 is a large move,
        // while a rotation alone gives 0 and is not.
        largeMove = e > largeMoveThreshold;
    }
    if (targetPoseSet)
        UpdateRelativeTransforms();
    vertexPoseSet = true;
}

void ASurfSurfKin::SetTargetSurfacePose(const double* position, const double* rotation, bool reset) {
    if (reset) {
        upToDate = false;
        largeMove = true;
    }
    if (StorePose(position, rotation, targetPoseSet, pB, RB) >= 0) {
        upToDate = false;
        largeMove = false;
    }
    if (vertexPoseSet)
        UpdateRelativeTransforms();
    targetPoseSet = true;
}

// RRel and tRel carry a point from the vertex frame to the target frame, RRel2 and tRel2 carry it
// back. With both rotations identity, pA = (1,0,0) and pB = (0,0,2), tRel is (1,0,-2) and tRel2 is
// (-1,0,2).
void ASurfSurfKin::UpdateRelativeTransforms() {
    MulTransposed(RB, RA, RRel);
    MulTransposed(RA, RB, RRel2);
    const double dAB[3] = {pA[0] - pB[0], pA[1] - pB[1], pA[2] - pB[2]};
    MulMatT(RB, dAB, tRel);
    const double dBA[3] = {-dAB[0], -dAB[1], -dAB[2]};
    MulMatT(RA, dBA, tRel2);
}

int ASurfSurfKin::GetContactPointCount() {
    Update();
    return pointCount;
}

int ASurfSurfKin::GetPatchCount() {
    Update();
    return patchCount;
}

int ASurfSurfKin::GetPatchSize(int patch) {
    Update();
    return patchSizes[static_cast<std::size_t>(patch)];
}

// The answer is an index into the contact points, not a mesh vertex; GetContactVertex turns it
// into one. Neither argument is range-checked.
int ASurfSurfKin::GetPatchPoint(int patch, int k) {
    Update();
    return patches[static_cast<std::size_t>(patch)][static_cast<std::size_t>(k)];
}

void ASurfSurfKin::GetContactPosition(double* out, int i) {
    Update();
    std::copy_n(pointPositions[static_cast<std::size_t>(i)], 3, out);
}

void ASurfSurfKin::GetContactNormal(double* out, int i) {
    Update();
    std::copy_n(pointNormals[static_cast<std::size_t>(i)], 3, out);
}

double ASurfSurfKin::GetContactDepth(int i) {
    Update();
    return pointDepths[static_cast<std::size_t>(i)];
}

int ASurfSurfKin::GetContactVertex(int i) const {
    return pointVertices[static_cast<std::size_t>(i)];
}

int ASurfSurfKin::GetElementCount() const {
    return static_cast<int>(activeElements.size());
}

// The element stays owned by the elements array, and the next update that does any work deletes
// it, so the pointer must not be kept.
Element* ASurfSurfKin::GetElement(int i) const {
    return activeElements[static_cast<std::size_t>(i)];
}

const std::vector<double>& ASurfSurfKin::GetPointPositions() const {
    return drawPositions;
}

const std::vector<double>& ASurfSurfKin::GetPointNormals() const {
    return drawNormals;
}

const std::vector<double>& ASurfSurfKin::GetPointPressures() const {
    return drawPressures;
}

const std::vector<double>& ASurfSurfKin::GetPointDirections() const {
    return drawDirections;
}

const std::vector<double>& ASurfSurfKin::GetPointDistances() const {
    return drawDistances;
}

// Starting at 0 hides negative depths: depths -0.2 and -0.1 give 0 here but a mean of -0.15 in
// GetMeanDepth.
double ASurfSurfKin::GetMaxDepth() const {
    double largest = 0;
    for (double depth : pointDepths)
        largest = std::max(largest, depth);
    return largest;
}

double ASurfSurfKin::GetMeanDepth() const {
    if (pointDepths.empty())
        return 0;
    double sum = 0;
    for (double depth : pointDepths)
        sum += depth;
    return sum / static_cast<double>(pointDepths.size());
}

void ASurfSurfKin::PrintContactVertices() {
    std::ostream& log = GetLogStream();
    log << "master contact points: ";
    for (int vertex : pointVertices)
        log << vertex << " ";
    log << std::endl;
}

// Contact vertices print plainly, visited ones without contact with a minus, unvisited ones in
// brackets: 17.000000, -17.000000 or (17.000000). The list must end with a negative entry or the
// loop runs past it.
void ASurfSurfKin::PrintRecords(const int* list, std::FILE* file) const {
    for (const int* v = list; *v >= 0; ++v) {
        const double first = records[static_cast<std::size_t>(*v)][0];
        const int state = status[static_cast<std::size_t>(*v)];
        if (state >= 0)
            std::fprintf(file, "%f, ", first);
        else if (state == -1)
            std::fprintf(file, "-%f, ", first);
        else
            std::fprintf(file, "(%f), ", first);
    }
    std::fprintf(file, "\n");
}

void ASurfSurfKin::ClearResults() {
    pointCount = 0;
    patchCount = 0;
    pointPositions.clear();
    pointNormals.clear();
    pointDepths.clear();
    pointVertices.clear();
    pointClosest.clear();
    patches.clear();
    patchSizes.clear();
    activeElements.clear();
    drawPositions.clear();
    drawNormals.clear();
    drawPressures.clear();
    drawDirections.clear();
    drawDistances.clear();
}

void ASurfSurfKin::TargetToVertexPoint(const double* in, double* out) const {
    // x_vertex = RAᵀ·(pB + RB·x − pA)
    double g[3];
    MulMat(RB, in, g);
    for (int k = 0; k < 3; ++k)
        g[k] += pB[k] - pA[k];
    MulMatT(RA, g, out);
}

void ASurfSurfKin::VertexToTargetPoint(const double* in, double* out) const {
    double g[3];
    MulMat(RA, in, g);
    for (int k = 0; k < 3; ++k)
        g[k] += pA[k] - pB[k];
    MulMatT(RB, g, out);
}

void ASurfSurfKin::TargetToVertexDirection(const double* in, double* out) const {
    double g[3];
    MulMat(RB, in, g);
    MulMatT(RA, g, out);
}

void ASurfSurfKin::VertexToTargetDirection(const double* in, double* out) const {
    double g[3];
    MulMat(RA, in, g);
    MulMatT(RB, g, out);
}

void ASurfSurfKin::GetTargetOrigin(double* out) const {
    const double d[3] = {pB[0] - pA[0], pB[1] - pA[1], pB[2] - pA[2]};
    MulMatT(RA, d, out);
}

// The patch entry must exist already. The point arrays grow together, so one index reads the same
// point in each; the patch list stores pointCount before it is raised.
void ASurfSurfKin::AddContactPoint(int vertex, int patch, double depth, const double* closest) {
    const auto v = static_cast<std::size_t>(vertex);
    status[v] = patch;
    pointPositions.push_back(&vertices[3 * v]);
    pointNormals.push_back(&vertexNormals[3 * v]);
    pointClosest.insert(pointClosest.end(), closest, closest + 3);
    pointDepths.push_back(depth);
    auto& list = patches[static_cast<std::size_t>(patch)];
    list.push_back(pointCount);
    ++patchSizes[static_cast<std::size_t>(patch)];
    ++pointCount;
    pointVertices.push_back(vertex);
}

double ASurfSurfKin::Pressure(double depth) const {
    // The limits are exclusive: with minDepth 0 and maxDepth 5 a depth of 5 gives 0, while 2
    // without a pressure function gives 2.
    if (!(minDepth < depth && depth < maxDepth))
        return 0;
    if (!pressure)
        return depth;
    double value = 0;
    pressure->Evaluate(&value, depth);
    return value;
}

void ASurfSurfKin::FillDrawingArrays() {
    const auto count = static_cast<std::size_t>(pointCount);
    drawPositions.assign(3 * count, 0.0);
    drawNormals.assign(3 * count, 0.0);
    drawPressures.assign(count, 0.0);
    drawDirections.assign(3 * count, 0.0);
    drawDistances.assign(count, 0.0);
    for (std::size_t i = 0; i < count; ++i) {
        const double* x = pointPositions[i];
        const double* c = &pointClosest[3 * i];
        // The difference is in the vertex frame, so it is turned by RA alone, while the position
        // also needs pA.
        const double diff[3] = {c[0] - x[0], c[1] - x[1], c[2] - x[2]};
        double* direction = &drawDirections[3 * i];
        MulMat(RA, diff, direction);
        RUzod::Vec3::Normalise(direction);
        double* position = &drawPositions[3 * i];
        MulMat(RA, x, position);
        for (int k = 0; k < 3; ++k)
            position[k] += pA[k];
        MulMat(RA, pointNormals[i], &drawNormals[3 * i]);
        // This length is never negative, unlike the signed pointDepths that feed the pressure.
        drawDistances[i] = RUzod::Vec3::Length(diff);
        drawPressures[i] = Pressure(pointDepths[i]);
    }
}

} // namespace AMech
