/*
 * Finds contact by measuring how far the vertices of one surface lie from the other and turns the
 * touching ones into patches and pressure elements. Update resets the per-vertex state and, if
 * some vertex is near the target, lets BuildPatches start GrowPatch at unvisited vertices; that
 * spreads across shared triangles and calls MeasureVertex for the vertices it reaches.
 * MakeElements then builds elements from the measured distances, and ComputeResultant sums them.
 * Closest-point records, earlier statuses and the vertices once in contact pass from one update to
 * the next.
 */
#include "RUzod/geometry/ASurfSurfKinVertexDist.h"

#include "RUzod/geometry/Surface.h"
#include "RUzod/linalg/Vec3.h"

#include <algorithm>
#include <ostream>

namespace AMech {

using RUzod::Vec3::Dot;
using RUzod::Vec3::MulMat;

ASurfSurfKinVertexDist::ASurfSurfKinVertexDist(Surface* vertexSurface, Surface* targetSurface,
                                               AParFun* pressure, double minDepth, double maxDepth,
                                               double vertexNormalThreshold, double targetNormalThreshold,
                                               bool /*flag*/)
    : ASurfSurfKin(vertexSurface, targetSurface, pressure, minDepth, maxDepth),
      vertexNormalThreshold(vertexNormalThreshold), targetNormalThreshold(targetNormalThreshold) {
    const auto count = static_cast<std::size_t>(nV);
    // minDepth - 1 marks a vertex without a distance; being below minDepth, it fails the test in
    // MakeElements.
    distances.assign(count, minDepth - 1);
    targetPositions.assign(3 * count, 0.0);
    targetNormals.assign(3 * count, 0.0);
    vertexTriangles.resize(count);
    for (int t = 0; t < nT; ++t)
        for (int j = 0; j < 3; ++j) {
            const int v = triangleCorners[3 * t + j];
            if (v >= 0 && v < nV)
                vertexTriangles[static_cast<std::size_t>(v)].insert(t);
        }
    stack.reserve(count);
}

ASurfSurfKinVertexDist::~ASurfSurfKinVertexDist() = default;

bool ASurfSurfKinVertexDist::AnyVertexNearTarget() {
    for (int v = 0; v < nV; ++v) {
        double x[3];
        MulMat(RRel, &vertices[3 * static_cast<std::size_t>(v)], x);
        for (int k = 0; k < 3; ++k)
            x[k] += tRel[k];
        if (targetSurface->IsNear(x, -minDepth))
            return true;
    }
    return false;
}

double ASurfSurfKinVertexDist::MeasureVertex(int i, int patch, ClosestPointRecord& record) {
    const auto v = static_cast<std::size_t>(i);
    status[v] = -1;
    double* x = &targetPositions[3 * v];
    double* normal = &targetNormals[3 * v];
    MulMat(RRel, &vertices[3 * v], x);
    for (int k = 0; k < 3; ++k)
        x[k] += tRel[k];
    MulMat(RRel, &vertexNormals[3 * v], normal);
    // Vertices in contact at an earlier update skip both nearness tests below and are measured
    // regardless.
    const bool tracked = everInContact.count(i) > 0;
    if (!tracked && !targetSurface->IsNear(x, -minDepth))
        return distances[v];

    // The search starts from the vertex's own last record if the previous update visited it and
    // the move was small; otherwise from the record handed in, with its first entry set to 0.
    if (previousStatus[v] != -2 && !largeMove)
        record = records[v];
    else
        record[0] = 0;
    if (targetSurface->FindClosestPoint(x, record.data(), false).IsError())
        GetLogStream() << "Problem on finding closest point!" << std::endl;
    else
        records[v] = record;

    double c[3];
    targetSurface->GetPoint(c, record.data());
    double closest[3];
    MulMat(RRel2, c, closest);
    for (int k = 0; k < 3; ++k)
        closest[k] += tRel2[k];
    // distances[v] still holds minDepth - 1 here, so this vertex does not mark its triangles in
    // MakeElements.
    if (!tracked && !vertexSurface->IsNear(closest, -minDepth)) {
        status[v] = -1;
        return 0;
    }
    double nc[3];
    targetSurface->GetNormal(nc, record.data());
    const double d[3] = {c[0] - x[0], c[1] - x[1], c[2] - x[2]};
    const double t = RUzod::Vec3::Length(d);
    // With target normal (0,0,1), vertex normal (0,0,-1), d = (0,0,0.2) and both thresholds 0.5,
    // the cosines are 1 and -1, so the vertex penetrates by 0.2; d = (0,0,-0.2) gives -0.2
    // instead. The test t > 0 guards the divisions, and a vertex exactly on the target takes the
    // other branch with depth 0.
    const bool penetrates =
        t > 0 && Dot(nc, d) / t > targetNormalThreshold && Dot(normal, d) / t < -vertexNormalThreshold;
    bool contact = false;
    if (penetrates) {
        distances[v] = t;
        contact = minDepth < t && t < maxDepth;
    } else {
        distances[v] = -t;
        contact = minDepth <= -t && -t <= maxDepth;
    }
    // The signed distance is kept even outside the limits, so a vertex deeper than maxDepth is no
    // contact point yet can still mark its triangles in MakeElements.
    if (contact)
        AddContactPoint(i, patch, distances[v], closest);
    return distances[v];
}

bool ASurfSurfKinVertexDist::GrowPatch(int seed, int patch, ClosestPointRecord& record) {
    MeasureVertex(seed, patch, record);
    if (status[static_cast<std::size_t>(seed)] == -1)
        return false;
    stack.clear();
    stack.push_back(seed);
    while (!stack.empty()) {
        const int vertex = stack.back();
        stack.pop_back();
        // The flood goes on only from contact vertices: a corner without contact is measured but
        // not pushed, so the patch ends there.
        for (int t : vertexTriangles[static_cast<std::size_t>(vertex)])
            for (int j = 0; j < 3; ++j) {
                const int corner = triangleCorners[3 * t + j];
                if (corner == vertex || status[static_cast<std::size_t>(corner)] != -2)
                    continue;
                MeasureVertex(corner, patch, record);
                if (status[static_cast<std::size_t>(corner)] != -1)
                    stack.push_back(corner);
            }
    }
    return true;
}

void ASurfSurfKinVertexDist::BuildPatches() {
    // One empty patch is kept ready for the next seed and is reused when that seed does not touch,
    // so two patches found leave three entries and a patchCount of 2.
    patches.assign(1, {});
    patchSizes.assign(1, 0);
    int index = 0;
    ClosestPointRecord record{0, 0, 0, 0};
    for (int j = 0; j < nV; ++j) {
        if (status[static_cast<std::size_t>(j)] != -2)
            continue;
        if (GrowPatch(j, index, record)) {
            patches.emplace_back();
            patchSizes.push_back(0);
            ++index;
        }
    }
    patchCount = index;
}

void ASurfSurfKinVertexDist::Update() {
    if (upToDate)
        return;
    upToDate = true;
    ClearResults();
    for (auto& element : elements)
        element.reset();
    // The old statuses must be saved before they are reset, since MeasureVertex uses them to
    // choose its starting record.
    std::copy(status.begin(), status.end(), previousStatus.begin());
    std::fill(status.begin(), status.end(), -2);
    std::fill(distances.begin(), distances.end(), minDepth - 1);
    if (AnyVertexNearTarget()) {
        BuildPatches();
        FillDrawingArrays();
    }
    MakeElements();
    everInContact.insert(pointVertices.begin(), pointVertices.end());
}

void ASurfSurfKinVertexDist::MakeElements() {
    std::vector<int> touched;
    for (int v = 0; v < nV; ++v)
        if (distances[static_cast<std::size_t>(v)] >= minDepth)
            touched.insert(touched.end(), vertexTriangles[static_cast<std::size_t>(v)].begin(),
                           vertexTriangles[static_cast<std::size_t>(v)].end());
    // A triangle is listed once per touching corner, so one with two of them appears twice until
    // duplicates are removed.
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    for (int t : touched) {
        const double* positions[3];
        const double* normals[3];
        double cornerDistances[3];
        const ClosestPointRecord* cornerRecords[3];
        int corners[3];
        bool measured[3];
        for (int k = 0; k < 3; ++k) {
            corners[k] = triangleCorners[3 * t + k];
            measured[k] = distances[static_cast<std::size_t>(corners[k])] >= minDepth;
        }
        for (int k = 0; k < 3; ++k) {
            const auto v = static_cast<std::size_t>(corners[k]);
            positions[k] = &vertices[3 * v];
            normals[k] = &vertexNormals[3 * v];
            cornerDistances[k] = measured[k] ? distances[v] : minDepth - 1;
            // A corner without a distance borrows the record of one that has it; each triangle
            // here has at least one. If only corner 2 has a distance, corners 0 and 1 both take
            // its record.
            int from = k;
            if (!measured[k])
                from = measured[(k + 1) % 3] ? (k + 1) % 3 : (k + 2) % 3;
            cornerRecords[k] = &records[static_cast<std::size_t>(corners[from])];
        }
        auto& element = elements[static_cast<std::size_t>(t)];
        element = std::make_unique<Element>(targetSurface, tRel, RRel, 3, positions, normals, cornerDistances,
                                            cornerRecords, vertexSurface->GetTriangleArea(t), corners,
                                            pressure, minDepth, maxDepth);
        activeElements.push_back(element.get());
    }
}

bool ASurfSurfKinVertexDist::ComputeResultant(double module, int level, double* F, double* M, double* Cp,
                                              double& area, double& largest, double& mean, double& integral,
                                              bool targetFrame) {
    for (int k = 0; k < 3; ++k)
        F[k] = M[k] = Cp[k] = 0;
    area = largest = mean = integral = 0;
    // This query runs Update, so the elements summed below match the current poses.
    if (GetContactPointCount() == 0)
        return false;
    for (Element* element : activeElements) {
        double f[3];
        double m[3];
        double c[3];
        double a = 0;
        double l = 0;
        double e = 0;
        double w = 0;
        element->GetResult(f, m, c, a, l, e, w, 1e-16, level, targetFrame);
        for (int k = 0; k < 3; ++k) {
            F[k] += f[k];
            M[k] += m[k];
            // Centres are weighted by w: centres at x = 0 and 4 with w of 1 and 3 sum to 12, and
            // dividing by 4 gives 3.
            Cp[k] += c[k] * w;
        }
        area += a;
        largest = std::max(largest, l);
        mean += e;
        integral += w;
    }
    // Only force and moment are scaled; the pressures and the integral are not, and Cp is a ratio
    // the module would not change.
    if (!pressure)
        for (int k = 0; k < 3; ++k) {
            F[k] *= module;
            M[k] *= module;
        }
    if (integral > 0) {
        for (int k = 0; k < 3; ++k)
            Cp[k] /= integral;
        mean /= static_cast<double>(activeElements.size());
    }
    return true;
}

} // namespace AMech
