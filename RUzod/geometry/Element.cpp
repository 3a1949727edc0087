/*
 * Turns the depth of a surface triangle in a target into pressure and sums it into force, moment,
 * area and centre. MeasureVertex supplies signed depths, Integrate lumps the triangle areas onto
 * the vertices, and Refine builds a child with four triangles for each one here. GetResult ties
 * these together and goes down the chain of children. A child's vertex list begins with its
 * parent's vertices in the same order, and SetPose, GetVertexIndices and Refine depend on that
 * order. The pose, target and pressure function are held by pointer and must outlive the element.
 */
#include "RUzod/geometry/Element.h"

#include "RUzod/geometry/Surface.h"
#include "RUzod/linalg/Vec3.h"
#include "core/AParFun.h"

#include <algorithm>
#include <ostream>

namespace AMech {

using RUzod::Vec3::Cross;
using RUzod::Vec3::Dot;
using RUzod::Vec3::MulMat;
using RUzod::Vec3::Normalise;

ElementBase::~ElementBase() = default;

// Builds the unrefined element. The storage and the copy loop are fixed at three corners, so
// numCorners has to be 3. The neighbours are all -1 because a lone triangle shares no edge, and
// depths are taken over as given without a new search.
Element::Element(Surface* target, const double* tRel, const double* RRel, int numCorners,
                 const double* const* cornerPositions, const double* const* cornerNormals,
                 const double* cornerDistances, const ClosestPointRecord* const* cornerRecords, double area,
                 const int* vertexIndices, AParFun* pressure, double minDepth, double maxDepth)
    : target(target), n(numCorners), m(1), positions(9),
      normals(9), triangles{0, 1, 2}, neighbours{-1, -1, -1}, triangleArea(area), pressure(pressure),
      minDepth(minDepth), maxDepth(maxDepth), distances(3), records(3) {
    // Only the pointers are kept, so numbers changed in place do not clear an integrated result;
    // SetPose does that.
    this->tRel = tRel;
    this->RRel = RRel;
    for (int k = 0; k < 3; ++k) {
        std::copy_n(cornerPositions[k], 3, &positions[3 * k]);
        std::copy_n(cornerNormals[k], 3, &normals[3 * k]);
        Normalise(&normals[3 * k]);
        distances[k] = cornerDistances[k];
        records[k] = *cornerRecords[k];
        surfaceVertices[k] = vertexIndices[k];
    }
    const double e1[3] = {positions[3] - positions[0], positions[4] - positions[1],
                          positions[5] - positions[2]};
    const double e2[3] = {positions[6] - positions[0], positions[7] - positions[1],
                          positions[8] - positions[2]};
    // The winding of the corners sets the direction of the face normal, and with it the direction
    // of the force.
    Cross(e1, e2, faceNormal);
    Normalise(faceNormal);
}

// Only sizes the arrays. Refine has to fill in positions, links, area, face normal and parent
// before the child can be used.
Element::Element(Surface* target, const double* tRel, const double* RRel, int vertexCount, int triangleCount,
                 AParFun* pressure, double minDepth, double maxDepth)
    : target(target), n(vertexCount), m(triangleCount), positions(3 * static_cast<std::size_t>(vertexCount)),
      normals(3 * static_cast<std::size_t>(vertexCount)),
      triangles(3 * static_cast<std::size_t>(triangleCount)),
      neighbours(3 * static_cast<std::size_t>(triangleCount)), pressure(pressure), minDepth(minDepth),
      maxDepth(maxDepth), distances(static_cast<std::size_t>(vertexCount)),
      records(static_cast<std::size_t>(vertexCount), ClosestPointRecord{}) {
    this->tRel = tRel;
    this->RRel = RRel;
}

Element::~Element() {
    child.reset();
}

// Carries the vertex into the target frame, finds the nearest target point and gives the distance
// a sign. The record serves as both start and result of the search, so the next measurement starts
// from where this one ended.
double Element::MeasureVertex(int k) {
    double x[3];
    MulMat(RRel, GetVertex(k), x);
    for (int j = 0; j < 3; ++j)
        x[j] += tRel[j];
    ClosestPointRecord& record = records[static_cast<std::size_t>(k)];
    // A failed search leaves the record as it was; the point it names is used as it is.
    (void)target->FindClosestPoint(x, record.data(), false);
    double nc[3];
    double c[3];
    target->GetNormal(nc, record.data());
    target->GetPoint(c, record.data());
    // d runs from the vertex to its nearest target point, so J is the unsigned distance.
    const double d[3] = {c[0] - x[0], c[1] - x[1], c[2] - x[2]};
    const double J = RUzod::Vec3::Length(d);
    double nv[3];
    MulMat(RRel, &normals[3 * static_cast<std::size_t>(k)], nv);
    double s;
    // The vertex counts as inside when the target normal points along d and its own normal points
    // against d; failing either test makes the depth negative. With a band of -0.1 to 0.2, a
    // distance of 0.3 becomes 0.2 inside and -0.1 outside.
    if (Dot(nc, d) > 0 && Dot(d, nv) < 0)
        s = J < maxDepth ? J : maxDepth;
    else
        s = -J >= minDepth ? -J : minDepth;
    distances[static_cast<std::size_t>(k)] = s;
    return s;
}

// Measures this level before passing the pose on, because each child copies its first depths from
// its parent. For the same reason a new pose should enter at the unrefined element. The refined
// mesh is kept and only measured again.
void Element::SetPose(const double* newTRel, const double* newRRel) {
    integrated = false;
    tRel = newTRel;
    RRel = newRRel;
    // The root has no parent and measures all its vertices; a child searches only for the edge
    // midpoints added at its level.
    int first = 0;
    if (parent) {
        first = parent->n;
        std::copy_n(parent->distances.begin(), first, distances.begin());
        std::copy_n(parent->records.begin(), first, records.begin());
    }
    for (int k = first; k < n; ++k)
        MeasureVertex(k);
    if (child)
        child->SetPose(newTRel, newRRel);
}

std::array<int, 3> Element::GetVertexIndices() const {
    std::array<int, 3> indices{};
    // The first three vertices are the original surface corners at every refinement level, so this
    // also holds for a child.
    for (int k = 0; k < 3; ++k)
        indices[k] = distances[k] > 0 ? surfaceVertices[k] : -1;
    return indices;
}

double Element::Pressure(double s) const {
    // Without a pressure function the pressure equals the depth, sign included.
    if (!pressure)
        return s;
    double value = 0;
    pressure->Evaluate(&value, s);
    return value;
}

// Computes once and then keeps the result, in the frame of the call that made it, until SetPose
// clears the flag.
void Element::Integrate(bool targetFrame) {
    if (integrated)
        return;
    // Each triangle gives a third of its area to each corner. An area of 6 gives weights of 2, 2,
    // 2; refined once, the corners hold 0.5 each and the midpoints 1.5 each, again 6 in all.
    std::vector<double> weights(static_cast<std::size_t>(n), 0.0);
    for (int t = 0; t < m; ++t)
        for (int j = 0; j < 3; ++j)
            weights[static_cast<std::size_t>(triangles[3 * t + j])] += triangleArea / 3.0;
    result = ElementResult{};
    double normal[3];
    if (targetFrame)
        MulMat(RRel, faceNormal, normal);
    double centreSum[3] = {0, 0, 0};
    double meanSum = 0;
    int counted = 0;
    for (int v = 0; v < n; ++v) {
        const double s = distances[static_cast<std::size_t>(v)];
        // The pressure is asked for only inside the band: a function need not be defined at
        // the marker of a corner out of contact.
        if (!(minDepth <= s && s <= maxDepth))
            continue;
        const double d = Pressure(s);
        const double w = weights[static_cast<std::size_t>(v)];
        double contribution[3];
        double point[3];
        // The sign changes with the frame: along the face normal in the target frame, against it
        // in the vertex frame. The two results are thus opposite forces, not one vector in two
        // sets of coordinates.
        if (targetFrame) {
            for (int j = 0; j < 3; ++j)
                contribution[j] = d * w * normal[j];
            MulMat(RRel, GetVertex(v), point);
            for (int j = 0; j < 3; ++j)
                point[j] += tRel[j];
        } else {
            for (int j = 0; j < 3; ++j) {
                contribution[j] = -d * w * faceNormal[j];
                point[j] = GetVertex(v)[j];
            }
        }
        double arm[3];
        // Moments are taken about the origin of the chosen frame, since point is measured from
        // there.
        Cross(point, contribution, arm);
        for (int j = 0; j < 3; ++j) {
            result.force[j] += contribution[j];
            result.moment[j] += arm[j];
            centreSum[j] += d * w * point[j];
        }
        result.area += w;
        result.integral += d * w;
        // The largest pressure starts from 0, so negative pressures leave it at 0.
        result.largest = std::max(result.largest, d);
        meanSum += d;
        ++counted;
    }
    // The centre is weighted by pressure; if the integral is not positive the undivided sum is
    // kept, which avoids a division by zero. The mean is a plain average over the counted
    // vertices, not weighted by area.
    for (int j = 0; j < 3; ++j)
        result.centre[j] = result.integral > 0 ? centreSum[j] / result.integral : centreSum[j];
    result.mean = counted > 0 ? meanSum / counted : meanSum;
    integrated = true;
}

void Element::Refine() {
    if (child)
        return;
    // Each shared edge appears in the links of both its triangles but needs one midpoint, hence
    // the half. The first refinement gives 3 + 3 - 0 = 6 vertices, the second 6 + 12 - 6 / 2 = 15.
    int linked = 0;
    for (int entry : neighbours)
        linked += entry >= 0 ? 1 : 0;
    const int childVertices = n + 3 * m - linked / 2;
    auto refined =
        std::make_unique<Element>(target, tRel, RRel, childVertices, 4 * m, pressure, minDepth, maxDepth);
    Element& c = *refined;
    c.level = level + 1;
    // Midpoint subdivision yields four triangles of equal area, so one area value serves the whole
    // level.
    c.triangleArea = triangleArea * 0.25;
    std::copy_n(faceNormal, 3, c.faceNormal);
    std::copy_n(surfaceVertices, 3, c.surfaceVertices);
    c.parent = this;
    // Old vertices keep their indices and their measured depths; new ones are numbered from n
    // upwards.
    std::copy(positions.begin(), positions.end(), c.positions.begin());
    std::copy(normals.begin(), normals.end(), c.normals.begin());
    std::copy(distances.begin(), distances.end(), c.distances.begin());
    std::copy(records.begin(), records.end(), c.records.begin());

    double unitNormal[3] = {faceNormal[0], faceNormal[1], faceNormal[2]};
    Normalise(unitNormal);
    std::vector<int> midpoints(3 * static_cast<std::size_t>(m), -1);
    int next = n;
    for (int i = 0; i < m; ++i) {
        for (int k = 0; k < 3; ++k) {
            const int across = neighbours[3 * i + k];
            // Triangles are visited in rising order, so a neighbour with a lower index has already
            // made the midpoint. Making it again would duplicate the vertex and overrun the size
            // computed above.
            if (across >= 0 && across < i) {
                // The neighbour made the midpoint of the shared edge already.
                for (int e = 0; e < 3; ++e)
                    if (neighbours[3 * across + e] == i)
                        midpoints[3 * i + k] = midpoints[3 * across + e];
                continue;
            }
            // Edge k runs from corner k to corner k + 1, and neighbours entry k is the triangle
            // across that edge.
            const int a = triangles[3 * i + k];
            const int b = triangles[3 * i + (k + 1) % 3];
            const int v = next++;
            for (int j = 0; j < 3; ++j) {
                c.positions[3 * v + j] = 0.5 * (positions[3 * a + j] + positions[3 * b + j]);
                c.normals[3 * v + j] = unitNormal[j];
            }
            // The search for the midpoint starts from the result of one end of its edge;
            // MeasureVertex needs this record, the position and the normal in place first.
            c.records[v] = records[a];
            c.MeasureVertex(v);
            midpoints[3 * i + k] = v;
        }
    }
    // The corner child of triangle T that holds vertex v: 4T + 1 + (v's corner index in T).
    auto cornerChild = [this](int T, int vertex) {
        // A border edge has no triangle across it, and the -1 is passed on to the child's links.
        if (T < 0)
            return -1;
        for (int j = 0; j < 3; ++j)
            if (triangles[3 * T + j] == vertex)
                return 4 * T + 1 + j;
        return -1;
    };
    for (int i = 0; i < m; ++i) {
        const int* mid = &midpoints[3 * i];
        int* tri = &c.triangles[3 * 4 * i];
        int* nbr = &c.neighbours[3 * 4 * i];
        // Child 4i is the centre triangle joining the three midpoints. Its first edge, from
        // midpoint 0 to midpoint 1, cuts off corner 1, whose child is 4i + 2; the other two links
        // follow in the same way.
        tri[0] = mid[0];
        tri[1] = mid[1];
        tri[2] = mid[2];
        nbr[0] = 4 * i + 2;
        nbr[1] = 4 * i + 3;
        nbr[2] = 4 * i + 1;
        for (int t = 0; t < 3; ++t) {
            const int corner = triangles[3 * i + t];
            int* ct = tri + 3 * (1 + t);
            int* cn = nbr + 3 * (1 + t);
            // The order corner, next midpoint, previous midpoint keeps the parent's winding. The
            // first and last edges lie on the parent's outline and link to the neighbour's child
            // at the same corner, while the middle edge faces the centre triangle.
            ct[0] = corner;
            ct[1] = mid[t];
            ct[2] = mid[(t + 2) % 3];
            cn[0] = cornerChild(neighbours[3 * i + t], corner);
            cn[1] = 4 * i;
            cn[2] = cornerChild(neighbours[3 * i + (t + 2) % 3], corner);
        }
    }
    // The child is attached only once complete, so an exception before this point leaves the
    // element unrefined.
    child = std::move(refined);
}

void Element::CopyResult(double* F, double* M, double* Cp, double& area, double& largest, double& mean,
                         double& integral) const {
    std::copy_n(result.force, 3, F);
    std::copy_n(result.moment, 3, M);
    std::copy_n(result.centre, 3, Cp);
    area = result.area;
    largest = result.largest;
    mean = result.mean;
    integral = result.integral;
}

void Element::GetResult(double* F, double* M, double* Cp, double& area, double& largest, double& mean,
                        double& integral, double tolerance, int requested, bool targetFrame) {
    Integrate(targetFrame);
    // At the requested level the element answers for itself and no further child is made.
    if (level >= requested) {
        CopyResult(F, M, Cp, area, largest, mean, integral);
        return;
    }
    if (!child) {
        Refine();
        child->Integrate(targetFrame);
    }
    const double diff[3] = {result.force[0] - child->result.force[0],
                            result.force[1] - child->result.force[1],
                            result.force[2] - child->result.force[2]};
    // A tolerance of 0 goes down to the requested level, since a length is never below zero.
    if (RUzod::Vec3::Length(diff) >= tolerance) {
        child->GetResult(F, M, Cp, area, largest, mean, integral, tolerance, requested, targetFrame);
        return;
    }
    child->CopyResult(F, M, Cp, area, largest, mean, integral);
}

// Passes straight to the deepest child, so no triangle is written at two levels. Vertices come out
// in the vertex surface's own frame, whatever the pose.
void Element::WriteSTL(std::FILE* file, bool verbose) {
    if (child) {
        child->WriteSTL(file, verbose);
        return;
    }
    if (verbose) {
        std::ostream& log = GetLogStream();
        for (int t = 0; t < m; ++t) {
            for (int j = 0; j < 3; ++j)
                log << triangles[3 * t + j] << ", ";
            log << '\n';
        }
        for (int v = 0; v < n; ++v) {
            for (int j = 0; j < 3; ++j)
                log << positions[3 * v + j] << ";";
            log << '\n';
        }
        log.flush();
    }
    for (int t = 0; t < m; ++t) {
        // The facet normal is the average of the three stored vertex normals, so it can differ
        // from the normal given by the winding.
        double mean[3] = {0, 0, 0};
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i)
                mean[i] += normals[3 * triangles[3 * t + j] + i] / 3.0;
        std::fprintf(file, "  facet normal %.6e %.6e %.6e\n", mean[0], mean[1], mean[2]);
        std::fprintf(file, "    outer loop\n");
        for (int j = 0; j < 3; ++j) {
            const double* p = GetVertex(triangles[3 * t + j]);
            std::fprintf(file, "      vertex  %.6e %.6e %.6e\n", p[0], p[1], p[2]);
        }
        std::fprintf(file, "    endloop\n");
        std::fprintf(file, "  endfacet\n");
    }
}

} // namespace AMech
