#!/usr/bin/python3
"""Runs shortest-path wrapping lines through kivanocon and checks their lengths against closed
forms and against the same discrete problem solved by scipy.

    check_spline_wrapping.py <kivanocon> <work folder>

A fixed frame holds the surface; two nodes of it are the via points. Each case writes a model and a
macro that runs the kinematic analysis and prints the line's length and mesh points. Expected
values are computed here, independently of Kivano:
  - cylinder (R, about z): the developed helix, L = sqrt(L_xy^2 + dz^2), L_xy two tangents and an arc;
  - sphere (R): two tangents and the great-circle arc between the tangent points;
  - the same cylinder and sphere as triangle meshes (tools/make_stl_fixtures.py), within a small
    gap of the closed forms that shrinks as the facets double;
  - the discrete problem: minimise 1/2 sum |x(i+1) - x(i)|^2 over the mesh points with every point
    outside the surface (SLSQP), its length sum |x(i+1) - x(i)|.
"""
import csv
import math
import pathlib
import re
import subprocess
import sys

import numpy as np
from scipy.integrate import quad
from scipy.optimize import brentq, minimize

R_CYL, LEN_CYL = 1.0, 10.0
CYL_P = (1.5, 0.0, 4.0)
CYL_Q = (1.5 * math.cos(2.5), 1.5 * math.sin(2.5), 6.0)
SPHERE_P = (2.0, 0.0, 0.0)
SPHERE_Q = (-1.5, 0.3, 0.4)

failures = []


def check(ok, text):
    if not ok:
        failures.append(text)


def cylinder_length(p, q, radius, other_side=False):
    rp, rq = math.hypot(p[0], p[1]), math.hypot(q[0], q[1])
    phi = abs(math.atan2(q[1], q[0]) - math.atan2(p[1], p[0]))
    phi = min(phi, 2 * math.pi - phi)
    if other_side:
        phi = 2 * math.pi - phi
    arc = phi - math.acos(radius / rp) - math.acos(radius / rq)
    lxy = math.sqrt(rp * rp - radius * radius) + math.sqrt(rq * rq - radius * radius) + radius * max(arc, 0.0)
    return math.hypot(lxy, q[2] - p[2]), lxy


def sphere_length(p, q, radius):
    p, q = np.array(p), np.array(q)
    a, b = np.linalg.norm(p), np.linalg.norm(q)
    theta = math.acos(np.dot(p, q) / (a * b))
    arc = theta - math.acos(radius / a) - math.acos(radius / b)
    return math.sqrt(a * a - radius * radius) + math.sqrt(b * b - radius * radius) + radius * max(arc, 0.0)


def ellipse_length(p, q, a, c):
    """P and Q in the x-z plane outside the ellipse (a cos t, c sin t), the string over its upper
    side: two tangents and the arc between the tangent points."""

    def tangent(point, towards):
        # (point - E(t)) parallel to E'(t): point_x c cos t + point_z a sin t - a c = 0, between the
        # point's own angle and a quarter turn towards the arc.
        psi = math.atan2(point[2] / c, point[0] / a)
        f = lambda t: point[0] * c * math.cos(t) + point[2] * a * math.sin(t) - a * c
        return brentq(f, *sorted((psi, psi + towards * math.pi / 2)))

    tp = tangent(p, 1)
    tq = tangent(q, -1)
    ep = (a * math.cos(tp), c * math.sin(tp))
    eq = (a * math.cos(tq), c * math.sin(tq))
    arc, _ = quad(lambda t: math.hypot(a * math.sin(t), c * math.cos(t)), tp, tq, epsabs=1e-13, epsrel=1e-13)
    return math.hypot(p[0] - ep[0], p[2] - ep[1]) + arc + math.hypot(q[0] - eq[0], q[2] - eq[1])


def discrete_length(p, q, m, outside, start):
    """The discrete problem by SLSQP from `start` (m x 3), its length."""
    p, q = np.array(p), np.array(q)

    def chain(x):
        return np.vstack([p, x.reshape(m, 3), q])

    def energy(x):
        d = np.diff(chain(x), axis=0)
        return 0.5 * np.sum(d * d)

    def gradient(x):
        c = chain(x)
        return (2 * c[1:-1] - c[:-2] - c[2:]).ravel()

    result = minimize(energy, start.ravel(), jac=gradient, method="SLSQP",
                      constraints=[{"type": "ineq", "fun": outside}],
                      options={"ftol": 1e-15, "maxiter": 2000})
    d = np.diff(chain(result.x), axis=0)
    return float(np.sum(np.linalg.norm(d, axis=1)))


# A slack ligament along the line: the study updates the line at every step through it.
SLACK = ("  KivLigament Lig = { KivKinMeasure &M = Main.Line;\n"
         "    KivLigamentModelPol Model = { L0 = 100.0; eps1 = 0.1; F1 = 1.0; }; };\n")


def vec(v):
    return "{%.17g, %.17g, %.17g}" % tuple(v)


def model_text(surface, via, line_members, extra=""):
    """A fixed frame Fix holding `surface` and the via points V0, V1, ...; the line through them."""
    nodes = "".join("    KivRefNode V%d = { sRel = %s; };\n" % (i, vec(v)) for i, v in enumerate(via))
    refs = "".join("    KivRefFrame &V%d = Main.Fix.V%d;\n" % (i, i) for i in range(len(via)))
    return ("Main = {\n"
            "  KivFixedRefFrame Fix = {\n    %s\n%s  };\n%s"
            "  KivKinSPLine Line = {\n%s    %s\n  };\n"
            "%s"
            "  KivKinStudy Study = { KivLigament &Lig = Main.Lig; nStep = 1; };\n"
            "};\n" % (surface, nodes, extra, refs, line_members, SLACK))


def run(kivanocon, folder, name, model, prints=("Main.Line.Pos", "Main.Line.P")):
    case = folder / name
    case.mkdir(parents=True, exist_ok=True)
    (case / "model.kiv").write_text(model)
    macro = 'load "model.kiv"\noperation Main.Study.Kinematics\nrun\n' + "".join("print %s\n" % v for v in prints)
    (case / "run.kivmcr").write_text(macro)
    result = subprocess.run([kivanocon, str(case / "run.kivmcr")], capture_output=True, text=True, cwd=case)
    out = result.stdout + result.stderr
    if result.returncode != 0:
        failures.append("%s: kivanocon failed (exit %d):\n%s" % (name, result.returncode, out))
        return None, out
    values = {}
    for v in prints:
        match = re.search(re.escape(v) + r" = (.*?);", out, re.S)
        if match is None:
            failures.append("%s: %s not printed:\n%s" % (name, v, out))
            return None, out
        numbers = re.sub(r"[{},]", " ", match.group(1)).split()
        values[v] = np.array([float(x) for x in numbers])
    return values, out


def no_messages(name, out):
    check("WARNING" not in out.upper() and "ERROR" not in out.upper(), "%s: messages\n%s" % (name, out))


CYLINDER = "KivSurfCylinder Surf = { Radius = %g; Length = %g; };" % (R_CYL, LEN_CYL)
SPHERE = "KivSurfSphere Surf = { Radius = 1.0; };"
SURFACE_REF = "KivSurface &S = Main.Fix.Surf;"
ELLIPSOID = "KivSurfEllipsoid Surf = { Radius = {3.0, 2.0, 1.0}; };"
TORUS = "KivSurfTorus Surf = { MajorRadius = 2.0; MinorRadius = 0.5; };"


def outside_cylinder(m):
    return lambda x: np.hypot(x.reshape(m, 3)[:, 0], x.reshape(m, 3)[:, 1]) - R_CYL


def outside_sphere(m):
    return lambda x: np.linalg.norm(x.reshape(m, 3), axis=1) - 1.0


def check_cylinder(kivanocon, folder):
    exact, lxy = cylinder_length(CYL_P, CYL_Q, R_CYL)
    check(abs(exact - 3.65055) < 5e-6, "cylinder closed form %.8f" % exact)
    gaps = []
    for m in (10, 20, 40, 80):
        name = "cyl%d" % m
        values, out = run(kivanocon, folder, name,
                          model_text(CYLINDER, (CYL_P, CYL_Q), SURFACE_REF + " StringMesh = %d; SolverVersion = 4;" % m))
        if values is None:
            continue
        length = values["Main.Line.Pos"][0]
        gap = (exact - length) / exact
        gaps.append(gap)
        check(gap > 0, "cylinder m=%d: %.10f not below the closed form %.10f" % (m, length, exact))
        no_messages(name, out)
        points = values["Main.Line.P"].reshape(m, 3)
        reference = discrete_length(CYL_P, CYL_Q, m, outside_cylinder(m), points)
        check(abs(length - reference) < 1e-6,
              "cylinder m=%d: %.10f differs from the SLSQP solution %.10f" % (m, length, reference))
        if m == 10:
            check(gap < 2e-3, "cylinder m=10 gap %.3e" % gap)
        if m == 80:
            check(gap < 5e-5, "cylinder m=80 gap %.3e" % gap)
            # The helix: contact points collinear in the developed coordinates (R phi, z).
            radius = np.hypot(points[:, 0], points[:, 1])
            contact = np.abs(radius - R_CYL) < 1e-6
            phi = np.unwrap(np.arctan2(points[contact, 1], points[contact, 0]))
            s, z = R_CYL * phi, points[contact, 2]
            check(contact.sum() >= 3, "cylinder m=80: %d contact points" % contact.sum())
            if contact.sum() >= 3:
                slope, offset = np.polyfit(s, z, 1)
                check(np.max(np.abs(z - (slope * s + offset))) < 1e-6, "cylinder helix not straight")
                check(abs(abs(slope) - R_CYL * (CYL_Q[2] - CYL_P[2]) / lxy) < 1e-3,
                      "cylinder helix slope %.6f, expected %.6f" % (slope, (CYL_Q[2] - CYL_P[2]) / lxy))
    for a, b in zip(gaps, gaps[1:]):
        check(2.5 < a / b < 6.0, "cylinder gap ratio %.3f per doubling" % (a / b))

    # Started round the other side, the string stays there: phi becomes 2 pi - phi.
    other, _ = cylinder_length(CYL_P, CYL_Q, R_CYL, other_side=True)
    values, out = run(kivanocon, folder, "cyl_other",
                      model_text(CYLINDER, (CYL_P, CYL_Q),
                                 SURFACE_REF + " StringMesh = 40; InitWrapPosVectors = {{0, -2, 0}, {-1.3, -2.4, 0}};"))
    if values is not None:
        length = values["Main.Line.Pos"][0]
        check(0 < (other - length) / other < 1e-3, "other side: %.8f, closed form %.8f" % (length, other))
        no_messages("cyl_other", out)

    # Versions 3 and 4 at 40 mesh points; version 4 leaves no point inside.
    lengths = {}
    for version in (3, 4):
        values, out = run(kivanocon, folder, "cyl_v%d" % version,
                          model_text(CYLINDER, (CYL_P, CYL_Q), SURFACE_REF + " StringMesh = 40; SolverVersion = %d;" % version))
        if values is None:
            continue
        lengths[version] = values["Main.Line.Pos"][0]
        points = values["Main.Line.P"].reshape(40, 3)
        if version == 4:
            check(np.min(np.hypot(points[:, 0], points[:, 1]) - R_CYL) >= -1e-7, "version 4 leaves a point inside")
    if len(lengths) == 2:
        check(abs(lengths[3] - lengths[4]) < 1e-3, "versions 3 and 4: %.8f, %.8f" % (lengths[3], lengths[4]))


def check_sphere(kivanocon, folder):
    exact = sphere_length(SPHERE_P, SPHERE_Q, 1.0)
    check(abs(exact - 3.84336) < 5e-6, "sphere closed form %.8f" % exact)
    for m in (10, 40, 80):
        values, out = run(kivanocon, folder, "sph%d" % m,
                          model_text(SPHERE, (SPHERE_P, SPHERE_Q), SURFACE_REF + " StringMesh = %d;" % m))
        if values is None:
            continue
        length = values["Main.Line.Pos"][0]
        points = values["Main.Line.P"].reshape(m, 3)
        reference = discrete_length(SPHERE_P, SPHERE_Q, m, outside_sphere(m), points)
        check(abs(length - reference) < 1e-6,
              "sphere m=%d: %.10f differs from the SLSQP solution %.10f" % (m, length, reference))
        gap = (exact - length) / exact
        check(0 < gap < (2e-3 if m == 10 else 5e-5 if m == 80 else 1e-3), "sphere m=%d gap %.3e" % (m, gap))
        no_messages("sph%d" % m, out)

    # A straight start through the centre (the via points 1e-3 off the centre line): version 4
    # ends outside with the closed-form length.
    p, q = (2.0, 1e-3, 0.0), (-2.0, 0.0, 1e-3)
    exact = sphere_length(p, q, 1.0)
    values, out = run(kivanocon, folder, "sph_through",
                      model_text(SPHERE, (p, q), SURFACE_REF + " StringMesh = 40; SolverVersion = 4;"))
    if values is not None:
        points = values["Main.Line.P"].reshape(40, 3)
        check(np.min(np.linalg.norm(points, axis=1)) >= 1.0 - 1e-7, "through the sphere: a point stays inside")
        length = values["Main.Line.Pos"][0]
        # Nearly opposite via points: the great circles between them differ little in length, and
        # the iteration stops within its tolerances near the shortest one.
        check(abs(exact - length) / exact < 1e-3, "through the sphere: %.8f, closed form %.8f" % (length, exact))


def check_ellipsoid_and_torus(kivanocon, folder):
    p, q = (3.5, 0.0, 0.5), (-3.0, 0.0, 0.8)
    exact = ellipse_length(p, q, 3.0, 1.0)
    values, out = run(kivanocon, folder, "ellipsoid", model_text(ELLIPSOID, (p, q), SURFACE_REF + " StringMesh = 80;"))
    if values is not None:
        length = values["Main.Line.Pos"][0]
        check(0 < (exact - length) / exact < 1e-4, "ellipsoid: %.8f, closed form %.8f" % (length, exact))
        no_messages("ellipsoid", out)
    # The chord passes outside the tube's centre circle: the string goes round the outer equator.
    p, q = (3.0, 0.0, 0.0), (3.0 * math.cos(1.6), 3.0 * math.sin(1.6), 0.0)
    exact, _ = cylinder_length(p, q, 2.5)
    values, out = run(kivanocon, folder, "torus", model_text(TORUS, (p, q), SURFACE_REF + " StringMesh = 80;"))
    if values is not None:
        length = values["Main.Line.Pos"][0]
        check(0 < (exact - length) / exact < 1e-4, "torus: %.8f, closed form %.8f" % (length, exact))
        no_messages("torus", out)


def check_three_segments(kivanocon, folder):
    """Cylinder only, then a straight segment without mesh points, then the sphere only."""
    offset = np.array([10.0, 0.0, 0.0])
    via = (CYL_P, CYL_Q, tuple(offset + SPHERE_P), tuple(offset + SPHERE_Q))
    extra = "  KivFixedRefFrame Fix2 = { Origin = %s; %s };\n" % (vec(offset), SPHERE)
    members = ("KivSurface &S0 = Main.Fix.Surf; KivSurface &S1 = Main.Fix2.Surf; StringMesh = {40, 0, 40};"
               " StringSurfaceMap = {{On, Off}, {On, On}, {Off, On}};")
    values, out = run(kivanocon, folder, "three", model_text(CYLINDER, via, members, extra))
    if values is None:
        return
    cyl = values["Main.Line.P"][:120].reshape(40, 3)
    sph = values["Main.Line.P"][120:].reshape(40, 3) - offset
    expected = (discrete_length(CYL_P, CYL_Q, 40, outside_cylinder(40), cyl)
                + np.linalg.norm(np.array(CYL_Q) - (offset + SPHERE_P))
                + discrete_length(SPHERE_P, SPHERE_Q, 40, outside_sphere(40), sph))
    length = values["Main.Line.Pos"][0]
    check(abs(length - expected) < 2e-6, "three segments: %.10f, expected %.10f" % (length, expected))
    no_messages("three", out)


# Q moves along y as 0.9 + 6.8 t - 6.8 t^2 over t in [0, 1]: the chord clears the cylinder
# around t = 0.5 and wraps again at the end.
Q_X, Q_Y0, Q_V, Q_A, Q_Z = -1.2, 0.9, 6.8, -13.6, 6.0


def moving_model(line_members, p=CYL_P):
    return (
        "Main = {\n"
        "  KivFixedRefFrame Fix = {\n    %s\n    KivRefNode P = { sRel = %s; };\n  };\n"
        "  KivSeg Mover = { r0 = {%r, %r, %r}; Mass = 1.0; Jii = {1.0, 1.0, 1.0};\n"
        "    KivRefNode Q = { sRel = {0.0, 0.0, 0.0}; }; };\n"
        "  KivKinLinear MoverPos = { KivRefFrame &F = Main.Mover; };\n"
        "  KivKinRotational MoverRot = { Type = RotAxesAngles; KivRefFrame &F = Main.Mover; };\n"
        "  KivKinEqSimpleDriver MovePos = { KivKinMeasure &M = Main.MoverPos;\n"
        "    DriverPos = {%r, %r, %r}; DriverVel = {0.0, %r, 0.0}; DriverAcc = {0.0, %r, 0.0}; };\n"
        "  KivKinEqSimpleDriver MoveRot = { KivKinMeasure &M = Main.MoverRot; DriverPos = {0.0, 0.0, 0.0};\n"
        "    DriverVel = {0.0, 0.0, 0.0}; DriverAcc = {0.0, 0.0, 0.0}; };\n"
        "  KivKinSPLine Line = { KivRefFrame &F0 = Main.Fix.P; KivRefFrame &F1 = Main.Mover.Q;\n    %s\n  };\n"
        "%s"
        "  KivKinStudy Study = {\n    KivSeg &Mover = Main.Mover; KivLigament &Lig = Main.Lig;\n"
        "    KivKinEqSimpleDriver &MovePos = Main.MovePos; KivKinEqSimpleDriver &MoveRot = Main.MoveRot;\n"
        "    tEnd = 1.0; nStep = 11;\n"
        "    KivOutputFile Out = { FileName = \"out.txt\"; Values = {&Main.Study.t, &Main.Line.Pos}; };\n"
        "  };\n"
        "};\n" % (CYLINDER, vec(p), Q_X, Q_Y0, Q_Z, Q_X, Q_Y0, Q_Z, Q_V, Q_A, line_members, SLACK))


def run_moving(kivanocon, folder, name, members, p=CYL_P):
    """The 11-step analysis: (t, Pos) rows and the console text."""
    case = folder / name
    case.mkdir(parents=True, exist_ok=True)
    (case / "model.kiv").write_text(moving_model(members, p))
    (case / "run.kivmcr").write_text('load "model.kiv"\noperation Main.Study.Kinematics\nrun\n')
    (case / "out.txt").unlink(missing_ok=True)
    result = subprocess.run([kivanocon, str(case / "run.kivmcr")], capture_output=True, text=True, cwd=case)
    out = result.stdout + result.stderr
    if result.returncode != 0:
        failures.append("%s: kivanocon failed (exit %d):\n%s" % (name, result.returncode, out))
        return None, out
    rows = []
    for line in (case / "out.txt").read_text().splitlines():
        try:
            rows.append([float(x) for x in line.split(",")])
        except ValueError:
            pass
    return np.array(rows), out


def chord_clears(p, q, radius):
    d = np.array(q[:2]) - np.array(p[:2])
    t = np.clip(-np.dot(p[:2], d) / np.dot(d, d), 0.0, 1.0)
    return np.linalg.norm(np.array(p[:2]) + t * d) > radius


def check_version_two(kivanocon, folder):
    """The closed-form cases solved by the quadratic programs of solver version 2 and by the Newton
    iteration of version 4: the same discrete problem, the same lengths."""
    offset = np.array([10.0, 0.0, 0.0])
    three_via = (CYL_P, CYL_Q, tuple(offset + SPHERE_P), tuple(offset + SPHERE_Q))
    three_extra = "  KivFixedRefFrame Fix2 = { Origin = %s; %s };\n" % (vec(offset), SPHERE)
    two_refs = "KivSurface &S0 = Main.Fix.Surf; KivSurface &S1 = Main.Fix2.Surf; "
    # (name, surface, via points, members of version 4, members of version 2, extra model text).
    # Version 2 gives every segment the same mesh count: its straight middle segment of the
    # three-segment line may wrap over nothing.
    cases = [
        ("cylinder", CYLINDER, (CYL_P, CYL_Q), "StringMesh = 40;", "StringMesh = 40;", ""),
        ("sphere", SPHERE, (SPHERE_P, SPHERE_Q), "StringMesh = 40;", "StringMesh = 40;", ""),
        ("ellipsoid", ELLIPSOID, ((3.5, 0.0, 0.5), (-3.0, 0.0, 0.8)), "StringMesh = 80;", "StringMesh = 80;", ""),
        ("torus", TORUS, ((3.0, 0.0, 0.0), (3.0 * math.cos(1.6), 3.0 * math.sin(1.6), 0.0)), "StringMesh = 80;",
         "StringMesh = 80;", ""),
        ("three", CYLINDER, three_via,
         two_refs + "StringMesh = {40, 0, 40}; StringSurfaceMap = {{On, Off}, {On, On}, {Off, On}};",
         two_refs + "StringMesh = 40; StringSurfaceMap = {{On, Off}, {Off, Off}, {Off, On}};", three_extra),
    ]
    for name, surface, via, members4, members2, extra in cases:
        refs = "" if name == "three" else SURFACE_REF + " "
        lengths = {}
        for version, members in ((4, members4), (2, members2)):
            case = "v2_%s_%d" % (name, version)
            values, out = run(kivanocon, folder, case,
                              model_text(surface, via, refs + members + " SolverVersion = %d;" % version, extra))
            if values is None:
                continue
            lengths[version] = values["Main.Line.Pos"][0]
            no_messages(case, out)
        if len(lengths) == 2:
            check(abs(lengths[2] - lengths[4]) < 1e-5 * lengths[4],
                  "version 2 %s: %.10f, version 4 %.10f" % (name, lengths[2], lengths[4]))


def check_robustness(kivanocon, folder):
    members = SURFACE_REF + " StringMesh = 40;"
    rows, out = run_moving(kivanocon, folder, "losing_contact", members)
    if rows is not None:
        check(len(rows) == 11, "losing contact: %d rows" % len(rows))
        free = wrapped = 0
        for t, length in rows[:, :2]:
            q = (Q_X, Q_Y0 + Q_V * t + 0.5 * Q_A * t * t, Q_Z)
            if chord_clears(CYL_P, q, R_CYL):
                free += 1
                check(abs(length - np.linalg.norm(np.array(q) - CYL_P)) < 1e-9, "free at t=%g: %.12f" % (t, length))
            else:
                wrapped += 1
                exact, _ = cylinder_length(CYL_P, q, R_CYL)
                check(0 <= (exact - length) / exact < 1e-4, "wrapped at t=%g: %.10f, closed form %.10f" % (t, length, exact))
        check(free >= 2 and wrapped >= 2, "losing contact: %d free and %d wrapped steps" % (free, wrapped))
        no_messages("losing_contact", out)

    # A via point inside the cylinder: one penetration warning per analysis (the initial
    # conditions and the kinematic analysis proper); the run goes on.
    rows, out = run_moving(kivanocon, folder, "via_inside", members, p=(0.5, 0.0, 4.0))
    check(rows is not None and len(rows) == 11, "via point inside: the run stops")
    for part in per_analysis(out):
        check(part.count("Penetration of surface :  ") == 1 and part.count("is located below the wrapping surface") == 1,
              "via point inside:\n%s" % part)

    # The iteration limit of version 3.
    _, out = run_moving(kivanocon, folder, "maxiter3", members + " MaxIteration = 3; SolverVersion = 3;")
    check("Number of allowed iterations for penetrated contact solution has been exceeded in line segment 0."
          " Final error at time " in out, "iteration limit, version 3:\n%s" % out)

    # The bend limit: one warning per analysis.
    _, out = run_moving(kivanocon, folder, "maxangle", SURFACE_REF + " StringMesh = 5; MaxAngle = 0.2;")
    parts = per_analysis(out)
    if parts:
        check(parts[0].count("Max angle exceeded in line segment 0 at time ") <= 1, "max angle:\n%s" % parts[0])
        check(parts[1].count("Max angle exceeded in line segment 0 at time ") == 1, "max angle:\n%s" % parts[1])


def per_analysis(out):
    """The console text of the initial conditions and of the kinematic analysis proper (the load,
    which evaluates the model once, before them is left out)."""
    start = out.find("0) Kinematics (Operation")
    at = out.find("0) Kinematic analysis...")
    if start < 0 or at < start:
        failures.append("no kinematic analysis:\n%s" % out)
        return []
    return [out[start:at], out[at:]]


def check_debug_log(kivanocon, folder):
    """WriteDebugLog 3: every record read back with the csv module."""
    case = folder / "debuglog"
    (case / "Main.csv").unlink(missing_ok=True)
    values, out = run(kivanocon, folder, "debuglog",
                      model_text(CYLINDER, (CYL_P, CYL_Q), SURFACE_REF + " StringMesh = 6; WriteDebugLog = 3;"))
    if values is None:
        return
    with open(case / "Main.csv", newline="") as f:
        rows = list(csv.reader(f, delimiter=";"))
    headers = [r for r in rows if r[0] == "Main.Line"]
    points = [r for r in rows if r[0] == "pnt"]
    check(len(headers) > 0 and len(points) == 6 * len(headers), "debug log: %d headers, %d points" % (len(headers), len(points)))
    first = headers[0]
    check(first[1] == "InitWrapPos" and first[2] == "Solver3" and first[3] == "time", "debug log header %s" % first)
    alpha = first[first.index("Alpha") + 1]
    check(alpha.endswith("InitPosPushedOutOfSurf") and float(alpha[: -len("InitPosPushedOutOfSurf")]) > 0,
          "debug log alpha field %r" % alpha)
    check("ils" not in first, "debug log: one segment has no segment field")
    for r in points:
        i = r.index("coordinates")
        xyz = [float(v) for v in r[i + 1:i + 4]]
        check(len(xyz) == 3 and r[i + 4] == "fVec", "debug log point line %s" % r)


def check_stl(kivanocon, folder):
    """The cylinder and sphere lines over triangle meshes written by the fixture script: capped
    cylinders with 64, 128 and 256 facets round them and the icosphere of 20,480 facets, every
    corner on the analytic surface. The facets lie inside it, so the string is shorter than the
    closed form by a gap that shrinks as the facets double."""
    meshes = folder / "stl"
    script = pathlib.Path(__file__).resolve().parents[2] / "tools" / "make_stl_fixtures.py"
    made = subprocess.run([sys.executable, str(script), "wrapping", str(meshes)], capture_output=True, text=True)
    if made.returncode != 0:
        failures.append("STL fixtures not written:\n%s" % made.stderr)
        return
    exact, _ = cylinder_length(CYL_P, CYL_Q, R_CYL)
    gaps = []
    for facets in (64, 128, 256):
        name = "stl_cyl%d" % facets
        surface = 'KivSurfSTL Surf = { FileName = "%s"; };' % (meshes / ("cylinder_%d.stl" % facets))
        values, out = run(kivanocon, folder, name,
                          model_text(surface, (CYL_P, CYL_Q), SURFACE_REF + " StringMesh = 80; SolverVersion = 4;"))
        if values is None:
            continue
        length = values["Main.Line.Pos"][0]
        gaps.append(abs(exact - length) / exact)
        no_messages(name, out)
        if facets == 128:
            check(gaps[-1] < 2e-3, "STL cylinder, 128 facets: %.8f, closed form %.8f" % (length, exact))
    check(len(gaps) == 3 and gaps[0] > gaps[1] > gaps[2],
          "STL cylinder gaps %s do not shrink as the facets double" % ["%.3e" % g for g in gaps])
    exact = sphere_length(SPHERE_P, SPHERE_Q, 1.0)
    surface = 'KivSurfSTL Surf = { FileName = "%s"; };' % (meshes / "icosphere.stl")
    values, out = run(kivanocon, folder, "stl_sphere",
                      model_text(surface, (SPHERE_P, SPHERE_Q), SURFACE_REF + " StringMesh = 80; SolverVersion = 4;"))
    if values is not None:
        length = values["Main.Line.Pos"][0]
        check(abs(exact - length) / exact < 1e-3, "icosphere: %.8f, closed form %.8f" % (length, exact))
        no_messages("stl_sphere", out)


def main():
    kivanocon, work = sys.argv[1], pathlib.Path(sys.argv[2]) / "spline_wrapping"
    work.mkdir(parents=True, exist_ok=True)
    check_cylinder(kivanocon, work)
    check_sphere(kivanocon, work)
    check_ellipsoid_and_torus(kivanocon, work)
    check_three_segments(kivanocon, work)
    check_version_two(kivanocon, work)
    check_robustness(kivanocon, work)
    check_debug_log(kivanocon, work)
    check_stl(kivanocon, work)
    if failures:
        sys.exit("\n".join(failures))
    print("all shortest-path wrapping checks passed")


if __name__ == "__main__":
    main()
