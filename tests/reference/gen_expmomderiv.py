#!/usr/bin/env python3
"""Reference table of the Jacobian of censored-year expected moments.

Rerun from the repository root with mpmath 1.3 installed:
    python3 tests/reference/gen_expmomderiv.py          # writes the table
    python3 tests/reference/gen_expmomderiv.py --check  # cross-checks only
It rewrites tests/emafit/reference/expmomderiv.inc.

For X = tau + beta Z, Z standard gamma of shape alpha, with (tau, alpha,
beta) the exact double values written in the table, and an interval
(xmin, xmax) held fixed:
    jac(k, j) = d E[X^k | xmin < X < xmax] / d mn_j,  k, j = 1..3,
mn = (E X, E X^2, E X^3) the population non-central moments.  The derivative
in each parameter theta_i is the conditional covariance of X^k with the score
d log f / d theta_i (bounds fixed, so no boundary terms; the density vanishes
at the support's bound for shapes above 1), by tanh-sinh quadrature at 40
digits; the chain rule then uses the inverse of the Jacobian of mn in
(tau, alpha, beta).  --check compares with central differences in mn of the
conditional moments in closed form through gammainc (50 digits), and checks
that the whole support gives the identity.

Thresholds are the population quantiles at the probabilities PROBS (rounded
to doubles) and, where it lies inside the support, the point 4 sd below the
mean.
"""

import multiprocessing
import os
import sys

import mpmath as mp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_p3_quantiles import quantile as std_quantile  # noqa: E402
from mpref import GammaForm, fmt, write_inc  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DPS = 40
VARIANCES = [0.09, 1.0]
SKEWS = [0.0632, -0.0632, 0.01, -0.01, 0.2, -0.2, 0.5, -1.0, 1.5]
PROBS = [1e-5, 0.01, 0.2, 0.5, 0.9, 0.99999]
HUGE = 1e19


def parms_of(v, g):
    """(tau, alpha, beta) of mean 0, variance v, skew g, rounded to doubles."""
    v = mp.mpf(v)
    g = mp.mpf(g)
    alpha = 4 / g**2
    beta = mp.sign(g) * mp.sqrt(v / alpha)
    tau = -alpha * beta
    return float(tau), float(alpha), float(beta)


class Population:
    """The gamma form with exact parameters (tau, alpha, beta)."""

    def __init__(self, parms):
        self.tau, self.alpha, self.beta = (mp.mpf(p) for p in parms)
        self.mean = self.tau + self.alpha * self.beta
        self.sd = abs(self.beta) * mp.sqrt(self.alpha)
        self.form = GammaForm(2 * mp.sign(self.beta) / mp.sqrt(self.alpha))
        self.psi = mp.digamma(self.alpha)

    def y(self, x):
        return (mp.mpf(x) - self.mean) / self.sd

    def quantile(self, p):
        return self.mean + self.sd * std_quantile(p, self.form.g)

    def moments_and_scores(self, xmin, xmax):
        """(probability, E[X^k], E[X^k s_i]) given xmin < X < xmax, k = 0..3."""
        a, b = self.alpha, self.beta
        f = self.form

        def w(y, dens):
            x = self.mean + self.sd * y
            z = a * (1 + f.g * y / 2)
            if z <= 0:
                return [mp.mpf(0)] * 16
            scores = [(1 - (a - 1) / z) / b, mp.log(z) - self.psi, (z - a) / b]
            out = []
            xp = dens
            powers = []
            for _ in range(4):
                powers.append(xp)
                xp *= x
            out += powers
            for s in scores:
                out += [p * s for p in powers]
            return out

        r = f.integrate(w, self.y(xmin), self.y(xmax))
        if r is None or r[0] == 0:
            return mp.mpf(0), None, None
        mass = r[0]
        e = [v / mass for v in r[:4]]
        es = [[r[4 + 4 * i + k] / mass for k in range(4)] for i in range(3)]
        return mass, e, es


def dmn_dparms(tau, alpha, beta):
    m1 = tau + alpha * beta
    var = alpha * beta**2
    dm1 = [mp.mpf(1), beta, alpha]
    dvar = [mp.mpf(0), beta**2, 2 * alpha * beta]
    dmu3 = [mp.mpf(0), 2 * beta**3, 6 * alpha * beta**2]
    dmn2 = [dvar[i] + 2 * m1 * dm1[i] for i in range(3)]
    dmn3 = [dmu3[i] + 3 * (dm1[i] * var + m1 * dvar[i]) + 3 * m1**2 * dm1[i] for i in range(3)]
    return mp.matrix([dm1, dmn2, dmn3])


def jacobian(parms, xmin, xmax):
    pop = Population(parms)
    mass, e, es = pop.moments_and_scores(xmin, xmax)
    if e is None:
        return mass, None
    # d E[X^k] / d theta_i = E[X^k s_i] - E[X^k] E[s_i]
    dth = mp.matrix(3, 3)
    for k in range(1, 4):
        for i in range(3):
            dth[k - 1, i] = es[i][k] - e[k] * es[i][0]
    dparms_dmn = dmn_dparms(pop.tau, pop.alpha, pop.beta) ** -1
    return mass, dth * dparms_dmn


def cond_moments(mn, xmin, xmax):
    """E[X^k | xmin < X < xmax], k = 1..3, for the non-central moments mn, in
    closed form through gammainc (shapes up to about 2e4)."""
    m1, m2, m3 = mn
    var = m2 - m1**2
    s = m3 - 3 * m1 * m2 + 2 * m1**3
    alpha = 4 * var**3 / s**2
    beta = mp.sign(s) * mp.sqrt(var / alpha)
    tau = m1 - alpha * beta
    zl = (mp.mpf(xmin) - tau) / beta
    zu = (mp.mpf(xmax) - tau) / beta
    if beta < 0:
        zl, zu = zu, zl
    zl = max(zl, mp.mpf(0))
    zu = min(zu, alpha + 10**4 * mp.sqrt(alpha))  # beyond: no mass at 50 digits

    def mass(shape):
        return mp.gammainc(shape, zl, zu, regularized=True)

    m0 = mass(alpha)
    ez = [mp.rf(alpha, j) * mass(alpha + j) / m0 for j in range(4)]
    return [sum(mp.binomial(k, j) * tau ** (k - j) * beta**j * ez[j] for j in range(k + 1))
            for k in range(1, 4)]


def cases():
    out = []
    for v in VARIANCES:
        for g in SKEWS:
            parms = parms_of(v, g)
            out.append((v, g, parms))
    return out


def thresholds(case):
    mp.mp.dps = DPS
    v, g, parms = case
    pop = Population(parms)
    ts = [(float(pop.quantile(p)), "p = %g" % p) for p in PROBS]
    four = float(-4 * mp.sqrt(v))
    inside = four > float(pop.tau) if g > 0 else True
    if inside:
        ts.append((four, "4 sd below the mean"))
    return ts


def job(arg):
    mp.mp.dps = DPS
    v, g, parms, xmin, xmax, what = arg
    mass, jac = jacobian(parms, xmin, xmax)
    if jac is None:
        return mass, None
    return mass, [[jac[k, j] for j in range(3)] for k in range(3)]  # picklable


def rows_for(args, results):
    rows = []
    for (v, g, parms, xmin, xmax, what), (mass, jac) in zip(args, results):
        if jac is None or mass < mp.mpf("1e-250"):
            continue
        flat = [jac[k][j] for j in range(3) for k in range(3)]  # by columns
        rows.append("// variance %s, skew %s, threshold at %s\n{{%s, %s, %s}, %s, %s,\n {%s}},"
                    % (v, g, what, fmt(parms[0]), fmt(parms[1]), fmt(parms[2]), fmt(xmin),
                       fmt(xmax), ", ".join(fmt(x) for x in flat)))
    return rows


def check():
    mp.mp.dps = DPS
    worst_id = mp.mpf(0)
    for v, g, parms in cases():
        _, jac = jacobian(parms, -HUGE, HUGE)
        for k in range(3):
            for j in range(3):
                worst_id = max(worst_id, abs(jac[k, j] - (1 if k == j else 0)))
    print("whole support: max |jac - I| =", mp.nstr(worst_id, 3))

    # Central differences in mn of the closed form through gammainc (no
    # quadrature), at 50 digits.
    worst = mp.mpf(0)
    sample = [(0.09, 0.0632), (1.0, -0.2), (1.0, 1.5), (0.09, -1.0)]
    for v, g in sample:
        parms = parms_of(v, g)
        pop = Population(parms)
        ts = [float(pop.quantile(p)) for p in (1e-5, 0.2, 0.9, 0.99999)]
        for t in ts:
            for xmin, xmax in [(-HUGE, t), (t, HUGE)]:
                _, jac = jacobian(parms, xmin, xmax)
                with mp.workdps(50):
                    a, b, tau = (mp.mpf(parms[1]), mp.mpf(parms[2]), mp.mpf(parms[0]))
                    m1 = tau + a * b
                    var = a * b * b
                    mn = [m1, var + m1**2, 2 * a * b**3 + 3 * m1 * var + m1**3]
                    for j in range(3):
                        h = mp.mpf(10) ** -20 * max(1, abs(mn[j]))
                        up = list(mn)
                        dn = list(mn)
                        up[j] += h
                        dn[j] -= h
                        fu = cond_moments(up, xmin, xmax)
                        fd = cond_moments(dn, xmin, xmax)
                        for k in range(3):
                            fd_k = (fu[k] - fd[k]) / (2 * h)
                            worst = max(worst, abs(fd_k - jac[k, j]) / (1 + abs(jac[k, j])))
    print("against central differences of the gammainc closed form in mn:",
          "max |diff| / (1 + |ref|) =", mp.nstr(worst, 3))


def main():
    if "--check" in sys.argv:
        check()
        return
    cs = cases()
    with multiprocessing.Pool(6) as pool:
        ts = pool.map(thresholds, cs, chunksize=1)
        args = []
        for (v, g, parms), tlist in zip(cs, ts):
            for t, what in tlist:
                args.append((v, g, parms, -HUGE, t, what))
                args.append((v, g, parms, t, HUGE, what))
        results = pool.map(job, args, chunksize=1)
    out = os.path.join(HERE, "..", "emafit", "reference")
    os.makedirs(out, exist_ok=True)
    gen = "Generated by tests/reference/gen_expmomderiv.py (mpmath, 40 digits); do not edit."
    write_inc(os.path.join(out, "expmomderiv.inc"),
              [gen, "{{tau, alpha, beta}, xmin, xmax, {jac by columns}}:",
               "jac(k, j) = d E[X^k | xmin < X < xmax] / d E[X^j] of the population."],
              rows_for(args, results))


if __name__ == "__main__":
    main()
