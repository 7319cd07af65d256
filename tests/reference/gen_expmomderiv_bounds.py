#!/usr/bin/env python3
"""Reference table of the Jacobian of censored-year expected moments at the
edges of the skew range and next to the bound of the support.

Rerun from the repository root with mpmath 1.3 installed:
    python3 tests/reference/gen_expmomderiv_bounds.py          # writes the table
    python3 tests/reference/gen_expmomderiv_bounds.py --check  # cross-checks only
It rewrites tests/emafit/reference/expmomderiv_bounds.inc.

Same quantity as gen_expmomderiv.py, jac(k, j) = d E[X^k | xmin < X < xmax]
/ d E[X^j] with the interval held fixed, for the exact double parameters
(tau, alpha, beta) of mean 0, variance 0.09 and skews near zero, moderate
and up to 3.5 in magnitude (shapes from 1e6 down to 0.33, below 1 the
density is unbounded at the support's bound).  Intervals: the tails below
and above points 3 and 0.4 sd below and 2.5 sd above the mean (those inside
the support), a short interval in the body, and tails
and short intervals that start within 1e-2 and 1e-4 standard deviations of
the support's bound.  Up to shape 2e4 the derivatives are mpmath.diff of the
conditional moments in closed form through gammainc, at 50 digits (the
score integrals of gen_expmomderiv.py do not exist below shape 1 when the
interval reaches the bound); above, where gammainc stalls, the score
integrals by quadrature at 40 digits.  --check compares the two where both
apply.
"""

import multiprocessing
import os
import sys

import mpmath as mp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_expmomderiv import HUGE, Population, cond_moments, jacobian, parms_of  # noqa: E402
from mpref import fmt, write_inc  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
VARIANCE = 0.09
SKEWS = [0.002, -0.002, 0.05, -0.6, 2.5, -3.5, 3.5]
POINTS = [-3.0, -0.4, 2.5]  # thresholds in standard deviations from the mean
NEAR_BOUND = [1e-2, 1e-4]  # standard deviations from the support's bound
CLOSED_FORM_MAX_SHAPE = 2e4


def mn_of(parms):
    tau, a, b = (mp.mpf(p) for p in parms)
    m1 = tau + a * b
    var = a * b * b
    return [m1, var + m1**2, 2 * a * b**3 + 3 * m1 * var + m1**3]


def jacobian_by_diff(parms, xmin, xmax):
    with mp.workdps(50):
        mn = mn_of(parms)
        jac = [[None] * 3 for _ in range(3)]
        for j in range(3):
            for k in range(3):
                def f(t, j=j, k=k):
                    m = list(mn)
                    m[j] = t
                    return cond_moments(m, xmin, xmax)[k]
                jac[k][j] = mp.diff(f, mn[j])
        m0 = cond_mass(parms, xmin, xmax)
    return m0, jac


def cond_mass(parms, xmin, xmax):
    tau, a, b = (mp.mpf(p) for p in parms)
    zl = (mp.mpf(xmin) - tau) / b
    zu = (mp.mpf(xmax) - tau) / b
    if b < 0:
        zl, zu = zu, zl
    zl = max(zl, mp.mpf(0))
    zu = max(zu, mp.mpf(0))
    return mp.gammainc(a, zl, zu, regularized=True)


def intervals(g):
    mp.mp.dps = 40
    parms = parms_of(VARIANCE, g)
    pop = Population(parms)
    sd = float(pop.sd)
    out = []
    bound = -2.0 / g  # in standard deviations from the mean
    for y in POINTS:
        if (y - bound) * g <= 0.0:
            continue  # outside the support
        t = float(pop.mean + y * pop.sd)
        out += [(-HUGE, t, "below mean %+g sd" % y), (t, HUGE, "above mean %+g sd" % y)]
    lo, hi = float(pop.mean), float(pop.mean + pop.sd / 2)
    out.append((lo, hi, "from the mean to half an sd above"))
    side = 1.0 if g > 0 else -1.0  # the support lies above the bound for g > 0
    for eps in NEAR_BOUND:
        t = float(pop.tau) + side * eps * sd
        what = "%g sd from the bound" % eps
        out += [(-HUGE, t, "below, " + what), (t, HUGE, "above, " + what)]
        far = t + side * 0.5 * sd
        out.append((min(t, far), max(t, far), "half an sd from " + what))
    return [(g, parms, a, b, what) for a, b, what in out]


def job(arg):
    g, parms, xmin, xmax, what = arg
    if parms[1] <= CLOSED_FORM_MAX_SHAPE:
        mass, jac = jacobian_by_diff(parms, xmin, xmax)
        how = "mpmath.diff of the closed form"
    else:
        mp.mp.dps = 40
        mass, m = jacobian(parms, xmin, xmax)
        jac = None if m is None else [[m[k, j] for j in range(3)] for k in range(3)]
        how = "score integrals"
    return mass, jac, how


def check():
    # Both references on the cases where both exist (shapes above 1 and at
    # most 2e4; tails away from the bound).
    worst = mp.mpf(0)
    for g in (0.05, -0.6):
        for arg in intervals(g):
            _, parms, xmin, xmax, _ = arg
            _, a = jacobian_by_diff(parms, xmin, xmax)
            mp.mp.dps = 40
            _, b = jacobian(parms, xmin, xmax)
            for k in range(3):
                for j in range(3):
                    worst = max(worst, abs(a[k][j] - b[k, j]) / (1 + abs(b[k, j])))
    print("closed-form derivatives against score integrals: max |diff| / (1 + |ref|) =",
          mp.nstr(worst, 3))


def main():
    if "--check" in sys.argv:
        check()
        return
    with multiprocessing.Pool(4) as pool:
        args = [a for lst in pool.map(intervals, SKEWS, chunksize=1) for a in lst]
        results = pool.map(job, args, chunksize=1)
    rows = []
    for (g, parms, xmin, xmax, what), (mass, jac, how) in zip(args, results):
        if jac is None or mass < mp.mpf("1e-250"):
            continue
        flat = [jac[k][j] for j in range(3) for k in range(3)]  # by columns
        rows.append("// skew %s, %s (%s)\n{{%s, %s, %s}, %s, %s,\n {%s}}," %
                    (g, what, how, fmt(parms[0]), fmt(parms[1]), fmt(parms[2]), fmt(xmin),
                     fmt(xmax), ", ".join(fmt(x) for x in flat)))
    out = os.path.join(HERE, "..", "emafit", "reference")
    gen = "Generated by tests/reference/gen_expmomderiv_bounds.py (mpmath); do not edit."
    write_inc(os.path.join(out, "expmomderiv_bounds.inc"),
              [gen, "{{tau, alpha, beta}, xmin, xmax, {jac by columns}}:",
               "jac(k, j) = d E[X^k | xmin < X < xmax] / d E[X^j] of the population."], rows)


if __name__ == "__main__":
    main()
