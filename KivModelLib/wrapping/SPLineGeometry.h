#pragma once
// Small 3-D geometry of the wrapping objects: row-major 3 x 3 matrices (nine doubles) and
// triples, and the resampling of a polyline at equal arc-length spacing.

// out = M v.
void MulMat3Vec(const double* m, const double* v, double* out);
// out = a + M v.
void AddMulMat3Vec(const double* a, const double* m, const double* v, double* out);
// |a - b|.
double PointDistance(const double* a, const double* b);

// Spreads n points at equal arc-length spacing over the polyline A, q(0), ..., q(k - 1), B (the
// ends excluded: the spacing is the total length / (n + 1)) into `out`; `length` receives the
// total length. The given and the output points are triples `stride` triples apart. Legs of
// length 0 are passed over.
void ResamplePolyline(const double* a, const double* b, int k, const double* given, int n, double* out,
                      double& length, int stride);
