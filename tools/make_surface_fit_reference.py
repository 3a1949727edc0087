#!/usr/bin/env python3
"""Writes the point clouds and reference results of Kivano's fitted-surface tests,
KivModelLib/tests/data/surface_fit_reference.txt.

Run once by hand with numpy (python3 tools/make_surface_fit_reference.py); the output is
committed. The generator is seeded, so a rerun writes the same file.

The clouds lie on known shapes: cylinders, ellipsoids, spheres and planes, noise-free or with
Gaussian noise of standard deviation 1e-4. The reference results are computed here with numpy
alone, independently of Kivano's code:
  cylinder   the axis is the principal direction of largest variance (numpy.linalg.eigh), or z
             when it lies within 1e-3 rad of z; the points are projected onto the plane across it
             and the circle x² + y² = D x + E y + F is fitted by numpy.linalg.lstsq; the centre is the circle's centre at the points'
             mean, the radius sqrt(D² + E² + 4F)/2.
  ellipsoid  the quadric row·c = 1 by numpy.linalg.lstsq, then its centre, and the semi-axes and
             axes from numpy.linalg.eigh of the centred quadratic form.
  plane      the plane n·x = -1 by numpy.linalg.lstsq (the points shifted 0.1 along z when one
             lies at the origin); the normal up to its sign, sRel the points' mean.
For the noise-free clouds the results also equal the shapes the points were drawn on.

Each case is a block:
  case <name> <class>
  settings <members of the surface in model text, or ->
  points <n>
  <x y z> (n lines)
  radius <r0 [r1 r2]>     the fitted radii; for an ellipsoid in ascending order
  axes <9 numbers>        row k: the unit axis (up to its sign) of the k-th radius; for a cylinder
                          or a plane row 0 is the axis or normal
  centre <x y z>          the cylinder's centre on its axis at the points' mean, the ellipsoid's
                          centre, the plane's sRel
  end
Numbers are written with 17 significant digits.
"""

import os

import numpy as np

OUT = os.path.join(os.path.dirname(__file__), "..", "KivModelLib", "tests", "data", "surface_fit_reference.txt")
rng = np.random.default_rng(20261214)


def rotation(axis, angle):
    axis = np.asarray(axis, dtype=float)
    axis = axis / np.linalg.norm(axis)
    k = np.array([[0, -axis[2], axis[1]], [axis[2], 0, -axis[0]], [-axis[1], axis[0], 0]])
    return np.eye(3) + np.sin(angle) * k + (1 - np.cos(angle)) * k @ k


def noisy(points, sigma):
    return points + sigma * rng.standard_normal(points.shape) if sigma > 0 else points


def cylinder_cloud(radius, centre, axis, n, height):
    axis = np.asarray(axis, dtype=float) / np.linalg.norm(axis)
    helper = np.array([1.0, 0.0, 0.0]) if abs(axis[0]) < 0.9 else np.array([0.0, 1.0, 0.0])
    e1 = np.cross(axis, helper)
    e1 /= np.linalg.norm(e1)
    e2 = np.cross(axis, e1)
    # Rings of equally spaced points (each ring turned by a random phase) at equally spaced
    # heights: the axis is then the cloud's principal direction exactly.
    rings = 10
    per_ring = n // rings
    phi = (np.arange(per_ring)[None, :] * 2 * np.pi / per_ring + rng.uniform(0, 2 * np.pi, (rings, 1))).ravel()
    h = np.repeat(np.linspace(-height / 2, height / 2, rings), per_ring)
    return (np.asarray(centre) + radius * (np.outer(np.cos(phi), e1) + np.outer(np.sin(phi), e2))
            + np.outer(h, axis))


def ellipsoid_cloud(radii, centre, rot, n):
    u = rng.standard_normal((n, 3))
    u /= np.linalg.norm(u, axis=1)[:, None]
    return np.asarray(centre) + (u * np.asarray(radii)) @ rot.T


def fit_cylinder(p):
    m = p.mean(axis=0)
    x = p - m
    w, v = np.linalg.eigh(x.T @ x)
    a = v[:, np.argmax(w)]
    if a[0] ** 2 + a[1] ** 2 <= 1e-6:
        # Within 1e-3 rad of z the cylinder is placed along z itself.
        a, e1, e2 = np.array([0.0, 0.0, 1.0]), np.array([1.0, 0.0, 0.0]), np.array([0.0, 1.0, 0.0])
    else:
        helper = np.array([1.0, 0.0, 0.0]) if abs(a[0]) < 0.9 else np.array([0.0, 1.0, 0.0])
        e1 = np.cross(a, helper)
        e1 /= np.linalg.norm(e1)
        e2 = np.cross(a, e1)
    q = np.column_stack([x @ e1, x @ e2])
    design = np.column_stack([q, np.ones(len(p))])
    (d, e, f), *_ = np.linalg.lstsq(design, (q ** 2).sum(axis=1), rcond=None)
    centre = m + e1 * d / 2 + e2 * e / 2
    axes = np.zeros((3, 3))
    axes[0] = a
    return np.array([np.sqrt(d * d + e * e + 4 * f) / 2]), axes, centre


def fit_ellipsoid(p):
    x, y, z = p.T
    design = np.column_stack([x * x, y * y, z * z, 2 * x * y, 2 * x * z, 2 * y * z, 2 * x, 2 * y, 2 * z])
    c, *_ = np.linalg.lstsq(design, np.ones(len(p)), rcond=None)
    a3 = np.array([[c[0], c[3], c[4]], [c[3], c[1], c[5]], [c[4], c[5], c[2]]])
    b = c[6:9]
    centre = -np.linalg.solve(a3, b)
    # (x - x0)ᵀ A3 (x - x0) = 1 + x0ᵀ A3 x0.
    scale = 1 + centre @ a3 @ centre
    w, v = np.linalg.eigh(a3 / scale)
    return 1 / np.sqrt(w), v.T, centre


def fit_plane(p):
    shift = 0.1 if (np.sum(p * p, axis=1) < 1e-6).any() else 0.0
    q = p + np.array([0.0, 0.0, shift])
    nrm, *_ = np.linalg.lstsq(q, -np.ones(len(p)), rcond=None)
    axes = np.zeros((3, 3))
    axes[0] = nrm / np.linalg.norm(nrm)
    return None, axes, p.mean(axis=0)


def write_case(out, name, cls, settings, points, fit):
    radius, axes, centre = fit
    out.write("case %s %s\n" % (name, cls))
    out.write("settings %s\n" % (settings if settings else "-"))
    out.write("points %d\n" % len(points))
    for row in points:
        out.write("%.17g %.17g %.17g\n" % tuple(row))
    if radius is not None:
        out.write("radius " + " ".join("%.17g" % r for r in radius) + "\n")
    out.write("axes " + " ".join("%.17g" % a for a in axes.ravel()) + "\n")
    out.write("centre %.17g %.17g %.17g\n" % tuple(centre))
    out.write("end\n")


def main():
    tilt = rotation([0.3, -0.5, 0.8], 0.7)
    with open(OUT, "w") as out:
        for sigma, tag in ((0.0, "exact"), (1e-4, "noise")):
            cyl = noisy(cylinder_cloud(0.05, [0.1, -0.2, 0.05], [0, 0, 1], 120, 0.4), sigma)
            write_case(out, "cylinder_z_" + tag, "KivSurfCylinderFit", "Length = 0.5;", cyl, fit_cylinder(cyl))
            cyl = noisy(cylinder_cloud(0.05, [0.1, -0.2, 0.05], [1, 1, 1], 120, 0.4), sigma)
            write_case(out, "cylinder_tilted_" + tag, "KivSurfCylinderFit", "Length = 0.5;", cyl,
                       fit_cylinder(cyl))
            ell = noisy(ellipsoid_cloud([0.3, 0.2, 0.1], [0.05, 0.02, -0.03], tilt, 300), sigma)
            write_case(out, "ellipsoid_rotated_" + tag, "KivSurfEllipsoidFit", "", ell, fit_ellipsoid(ell))
            pln = noisy(np.column_stack([rng.uniform(-0.2, 0.2, (80, 2)), np.zeros(80)]) @ tilt.T
                        + np.array([0.1, 0.3, 0.2]), sigma)
            write_case(out, "plane_tilted_" + tag, "KivSurfPlaneFit", "", pln, fit_plane(pln))
        # Shapes whose results are exact by construction (no reference fit needed).
        sph = ellipsoid_cloud([0.2, 0.2, 0.2], [0.1, 0.0, -0.1], np.eye(3), 100)
        write_case(out, "sphere", "KivSurfEllipsoidFit", "Spherical = On;", sph,
                   (np.array([0.2, 0.2, 0.2]), np.eye(3), np.array([0.1, 0.0, -0.1])))
        sym = ellipsoid_cloud([0.3, 0.15, 0.3], [0.0, 0.05, 0.0], np.eye(3), 150)
        write_case(out, "axis_symmetry_y", "KivSurfEllipsoidFit", "AxisSymmetry = On; Axis = y;", sym,
                   (np.array([0.3, 0.15, 0.3]), np.eye(3), np.array([0.0, 0.05, 0.0])))
        fixed = ellipsoid_cloud([0.3, 0.2, 0.1], [0.02, -0.01, 0.03], np.eye(3), 150)
        write_case(out, "fixed_axes", "KivSurfEllipsoidFit", "FixedAxes = On;", fixed,
                   (np.array([0.3, 0.2, 0.1]), np.eye(3), np.array([0.02, -0.01, 0.03])))
        flat = np.column_stack([rng.uniform(-0.2, 0.2, (40, 2)), np.zeros(40)])
        flat[0] = 0.0
        write_case(out, "plane_origin", "KivSurfPlaneFit", "", flat, fit_plane(flat))
        point = np.array([0.3, -0.1, 0.5])
        axes = np.zeros((3, 3))
        axes[0] = [0, 0, 1]
        near = flat + np.array([0.0, 0.0, 0.5])
        write_case(out, "plane_fixed_point", "KivSurfPlaneFit", "FixedPoint = On; Point = {0.3, -0.1, 0.5};",
                   near, (None, axes, point))
        axes = np.zeros((3, 3))
        axes[0] = np.array([0.0, 1.0, 1.0]) / np.sqrt(2)
        write_case(out, "plane_fixed_normal", "KivSurfPlaneFit", "FixedNormal = On; Normal = {0.0, 2.0, 2.0};",
                   near, (None, axes, near.mean(axis=0)))


if __name__ == "__main__":
    main()
