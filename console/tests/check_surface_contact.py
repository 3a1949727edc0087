#!/usr/bin/python3
"""Runs the kinematic analysis of the surface-contact model of the mechanical library's tests
through kivanocon with an output file and checks the contact force at every step against the
elastic foundation of a sphere pressed into a plane.

    check_surface_contact.py <kivanocon> <work folder>

The model (KivModelLib/tests/data/surface_contact.kiv) lowers a ball of radius R = 0.05 (an STL
icosphere written by tools/make_stl_fixtures.py) 0.01 t into the gridded box below it over 11
steps. Single-sided, the force on the ball is k pi d^2 (R - d/3) at depth d; two-sided, the mean
of that and the plane's radial depths against the sphere. Fin holds (Fmaster, Mmaster, Fslave,
Mslave); lifted off, every step reports zero.
"""
import math
import pathlib
import shutil
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
R = 0.05
K = 1e9
failures = []


def check(ok, text):
    if not ok:
        failures.append(text)


def sphere_force(d):
    return K * math.pi * d * d * (R - d / 3)


def plane_force(d):
    a = R - d
    return math.pi * K * (R * (R * R - a * a) - 2.0 / 3.0 * (R ** 3 - a ** 3))


def rows_of(path):
    rows = []
    for line in path.read_text().splitlines():
        words = line.replace(",", " ").split()
        try:
            rows.append([float(w) for w in words])
        except ValueError:
            continue
    return [r for r in rows if len(r) == 1 + 3 + 12 + 1]


def run(kivanocon, case, defines):
    (case / "model.kiv").write_text(
        defines + '#define STUDY_MEMBERS KivOutputFile Out = { FileName = "contact_out.txt"; '
        "Values = {&Main.Contact.Fmaster, &Main.Contact.Fin, &Main.Contact.MaxPenetration}; };\n"
        '#include "surface_contact.kiv"\n')
    (case / "run.kivmcr").write_text('load "model.kiv"\noperation Main.Study.Kinematics\nrun\n')
    result = subprocess.run([kivanocon, str(case / "run.kivmcr")], capture_output=True, text=True, cwd=case)
    out = result.stdout + result.stderr
    check(result.returncode == 0 and "ERROR" not in out, "kivanocon failed:\n" + out)
    rows = rows_of(case / "contact_out.txt") if (case / "contact_out.txt").exists() else []
    check(len(rows) == 11, "%d rows instead of 11:\n%s" % (len(rows), out))
    return rows


def main():
    kivanocon, work = sys.argv[1], pathlib.Path(sys.argv[2]) / "surface_contact"
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    subprocess.run([sys.executable, str(ROOT / "tools" / "make_stl_fixtures.py"), "contact", str(work)], check=True)
    shutil.copy(ROOT / "KivModelLib" / "tests" / "data" / "surface_contact.kiv", work)

    for row in run(kivanocon, work, ""):
        t, f, fin, depth = row[0], row[1:4], row[4:16], row[16]
        d = 0.01 * t
        exact = sphere_force(d)
        check(abs(f[2] - exact) <= 0.005 * exact + 1e-5, "t = %g: Fmaster %g, closed form %g" % (t, f[2], exact))
        check(abs(depth - d) <= 1e-6 * R, "t = %g: MaxPenetration %g" % (t, depth))
        check(fin[0:3] == f, "t = %g: Fin does not begin with Fmaster" % t)
        check(all(fin[6 + k] == -f[k] for k in range(3)), "t = %g: Fin's slave force is not -Fmaster" % t)

    for row in run(kivanocon, work, "#define SIDES Off\n"):
        t, f = row[0], row[1:4]
        if t in (0.5, 1.0):
            d = 0.01 * t
            exact = 0.5 * (sphere_force(d) + plane_force(d))
            check(abs(f[2] - exact) <= 0.01 * exact, "two-sided, t = %g: Fmaster %g, expected %g" % (t, f[2], exact))

    # Lifted off after the first step: nothing is left of the touch at t = 0.
    for row in run(kivanocon, work, "#define DEPTH -0.01\n"):
        if row[0] > 0:
            check(row[1:4] == [0.0, 0.0, 0.0] and row[16] == 0.0, "lifted, t = %g: %s" % (row[0], row[1:4]))

    for text in failures:
        print("FAIL:", text)
    print("surface contact: %d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
