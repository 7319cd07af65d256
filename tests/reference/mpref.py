"""High-precision building blocks shared by the reference-table generators.

Everything here is plain mpmath: the regularized incomplete gamma ratios, the
density of the standardized gamma form of a Pearson Type III variable, and a
tanh-sinh quadrature that integrates a whole vector of integrands at once
(all the powers y^k share one evaluation of the density).

Not a generator itself; imported by the gen_*.py scripts next to it.
"""

import math

import mpmath as mp

# ---------------------------------------------------------------- output


def fmt(x):
    """A double written with 17 significant digits (round-trips exactly)."""
    x = float(x)
    if x == 0.0:
        return "0.0"
    if math.isinf(x) or math.isnan(x):
        raise ValueError("not a finite double: %r" % x)
    s = "%.17g" % x
    if "e" not in s and "." not in s:
        s += ".0"
    return s


def write_inc(path, header_lines, rows):
    """Writes a C++ initializer list body: a comment header and one row a line."""
    with open(path, "w") as f:
        for line in header_lines:
            f.write(("// " + line).rstrip() + "\n")
        for row in rows:
            f.write(row + "\n")


# ---------------------------------------------------------------- quadrature


def _ts_tmax():
    # Beyond this the double-exponential weights are below the working epsilon.
    return float(mp.asinh((mp.mp.dps + 10) * mp.log(10) / mp.pi)) + 0.2


def tanh_sinh_vec(fvec, a, b, nvals, max_level=11):
    """Integrals over [a, b] of the nvals components of fvec(y).

    Tanh-sinh rule with the step halved until every component changes by less
    than the working precision (relative to the integral of its magnitude).
    Nodes are placed from the nearer endpoint, so integrable endpoint
    singularities (the bound of a gamma variable of shape below 2) are fine.
    """
    a = mp.mpf(a)
    b = mp.mpf(b)
    with mp.extradps(15):
        width = b - a
    tmax = _ts_tmax()
    tol = mp.mpf(10) ** (-(mp.mp.dps - 6))
    half_pi = mp.pi / 2

    def node(t):
        t = mp.mpf(t)
        u = half_pi * mp.sinh(t)
        e = mp.exp(-2 * abs(u))
        frac = e / (1 + e)  # distance of the node from the nearer end, / width
        y = a + width * frac if u < 0 else b - width * frac
        w = width * 2 * frac / (1 + e) * half_pi * mp.cosh(t)
        return y, w

    def add(acc, absacc, t):
        # Nodes and integrand with guard digits: a node next to an end of a
        # short piece far from the origin is otherwise rounded by more than
        # the tolerance allows where the integrand is steep.
        with mp.extradps(15):
            y, w = node(t)
            vals = fvec(y)
        for i in range(nvals):
            acc[i] += w * vals[i]
            absacc[i] += w * abs(vals[i])

    level = 3
    h = mp.mpf(1) / 2**level
    n = int(tmax / float(h)) + 1
    acc = [mp.mpf(0)] * nvals
    absacc = [mp.mpf(0)] * nvals
    for j in range(-n, n + 1):
        add(acc, absacc, j * h)
    prev = [x * h for x in acc]
    while level < max_level:
        level += 1
        h /= 2
        n = int(tmax / float(h)) + 1
        for j in range(-n, n + 1, 2) if n % 2 else range(-n + 1, n + 1, 2):
            add(acc, absacc, j * h)
        cur = [x * h for x in acc]
        ok = all(abs(cur[i] - prev[i]) <= tol * (absacc[i] * h) for i in range(nvals))
        prev = cur
        if ok and level >= 5:
            return cur
    raise ArithmeticError("tanh-sinh did not converge on [%s, %s]" % (a, b))


def pieces(logh, dlogh, lo, hi, mode, wmax=mp.mpf(1), drop=None):
    """Break points of [lo, hi] for a unimodal log-density with its mode at mode.

    Outward from the maximum over the interval, each piece lets log h change
    by about 8 and is at most wmax long; the tails are cut where log h has
    fallen by drop below its maximum (the rest adds below the working
    precision).  Returns the sorted list of points.
    """
    lo = mp.mpf(lo)
    hi = mp.mpf(hi)
    if drop is None:
        drop = (mp.mp.dps + 12) * mp.log(10)
    c = min(max(mode, lo), hi)
    lmax = logh(c)
    pts = [c]
    for direction, end in ((1, hi), (-1, lo)):
        y = c
        while (end - y) * direction > 0:
            d = abs(dlogh(y))
            step = wmax if d == 0 else min(wmax, 8 / d)
            nxt = y + direction * step
            if (end - nxt) * direction <= step / 2:
                nxt = end
            pts.append(nxt)
            y = nxt
            if len(pts) > 100000:
                raise ArithmeticError("too many pieces near %s" % y)
            if y != end and logh(y) < lmax - drop:
                break
    pts = sorted(set(pts))
    return pts


def integrate_pieces(fvec, pts, nvals):
    tot = [mp.mpf(0)] * nvals
    for p, q in zip(pts[:-1], pts[1:]):
        if q > p:
            r = tanh_sinh_vec(fvec, p, q, nvals)
            for i in range(nvals):
                tot[i] += r[i]
    return tot


# ---------------------------------------------------------------- gamma ratios


def log1pmx(v):
    return mp.log1p(v) - v


def gamma_pq(a, x):
    """(P(a, x), Q(a, x)) for mpf a > 0, x >= 0, both to full working precision.

    mpmath's gammainc for shapes up to 2e4 (its series stalls beyond); above
    that, quadrature of the density in the variable v = x / a - 1, where the
    integrand exp(a (log(1 + v) - v)) / (1 + v) has its peak of width
    1 / sqrt(a) near v = 0 and the constant a^a e^-a / Gamma(a) comes from
    loggamma.
    """
    a = mp.mpf(a)
    x = mp.mpf(x)
    if x <= 0:
        return mp.mpf(0), mp.mpf(1)
    if a <= 20000:
        p = mp.gammainc(a, 0, x, regularized=True)
        q = mp.gammainc(a, x, mp.inf, regularized=True)
        return p, q
    return gamma_pq_quad(a, x / a - 1)


def gamma_pq_quad(a, u):
    """(P, Q) at x = a (1 + u) by quadrature in v = x / a - 1 (see gamma_pq)."""
    a = mp.mpf(a)
    u = mp.mpf(u)
    s = 1 / mp.sqrt(a)
    with mp.extradps(mp.mp.dps // 2 + 10):  # a log a is huge and cancels
        logc = +(a * mp.log(a) - a - mp.loggamma(a))

    # The variable w = v sqrt(a) has a peak of unit width.
    def logh(w):
        v = w * s
        if v <= -1:
            return mp.ninf
        return a * log1pmx(v) - mp.log1p(v)

    def dlogh(w):
        v = w * s
        return s * (a * (1 / (1 + v) - 1) - 1 / (1 + v))

    def f(w):
        lh = logh(w)
        return [mp.exp(lh + logc) * s] if lh != mp.ninf else [mp.mpf(0)]

    mode = -s  # v = -1/a
    lo = -1 / s  # v = -1
    wu = u / s
    big = 10 * (abs(wu) + 50)
    p = q = mp.mpf(0)
    if wu > lo:
        p = integrate_pieces(f, pieces(logh, dlogh, lo, wu, mode), 1)[0]
    q = integrate_pieces(f, pieces(logh, dlogh, max(wu, lo), max(wu, lo) + big, mode), 1)[0]
    return p, q


# ---------------------------------------------------------------- P3 gamma form
#
# X with mean mu, standard deviation sd and skew g != 0:
#   alpha = 4 / g^2, beta = sd g / 2, tau = mu - alpha beta,
#   X = tau + beta Z, Z standard gamma of shape alpha.
# In the standardized variable y = (X - mu) / sd:
#   Z = alpha (1 + v), v = g y / 2, and the density of y is
#   (|g| / 2) * alpha^alpha e^-alpha / Gamma(alpha) * h(y),
#   h(y) = exp(alpha (log(1 + v) - v) - log(1 + v)), support 1 + v > 0.


class GammaForm:
    def __init__(self, g):
        self.g = mp.mpf(g)
        self.alpha = 4 / self.g**2
        self.bound = -2 / self.g  # the bound of y (below for g > 0, above for g < 0)
        with mp.extradps(mp.mp.dps // 2 + 10):  # alpha log alpha is huge and cancels
            self.logc = +(mp.log(abs(self.g) / 2) + self.alpha * mp.log(self.alpha)
                          - self.alpha - mp.loggamma(self.alpha))

    def logh(self, y):
        v = self.g * y / 2
        if v <= -1:
            return mp.ninf
        return self.alpha * log1pmx(v) - mp.log1p(v)

    def dlogh(self, y):
        v = self.g * y / 2
        if v <= -1:
            return mp.mpf(0)
        r = 1 / (1 + v)
        return (self.g / 2) * (self.alpha * (r - 1) - r)

    def log_density(self, y):
        return self.logc + self.logh(y)

    @property
    def mode(self):
        return -self.g / 2

    def clip(self, lo, hi):
        """[lo, hi] intersected with the support, or None if that is empty."""
        lo = mp.mpf(lo)
        hi = mp.mpf(hi)
        if self.g > 0:
            lo = max(lo, self.bound)
        else:
            hi = min(hi, self.bound)
        return (lo, hi) if hi > lo else None

    def integrate(self, weights, lo, hi):
        """Integrals of the density times each function in weights over [lo, hi].

        weights(y, dens) returns the list of integrand values at y.
        """
        iv = self.clip(lo, hi)
        if iv is None:
            return None
        pts = pieces(self.logh, self.dlogh, iv[0], iv[1], self.mode)
        nv = len(weights(self.mode, mp.mpf(0)))

        def f(y):
            lh = self.logh(y)
            dens = mp.exp(self.logc + lh) if lh != mp.ninf else mp.mpf(0)
            return weights(y, dens)

        return integrate_pieces(f, pts, nv)

    def std_moments(self, lo, hi, n):
        """(probability, [E[y^k | lo <= y <= hi] for k = 0..n])."""
        r = self.integrate(lambda y, d: [d * y**k for k in range(n + 1)], lo, hi)
        if r is None or r[0] == 0:
            return mp.mpf(0), None
        return r[0], [x / r[0] for x in r]

    def cdf(self, y):
        """P[Y <= y] through the incomplete gamma ratios."""
        y = mp.mpf(y)
        z = self.alpha * (1 + self.g * y / 2)
        p, q = gamma_pq(self.alpha, max(z, mp.mpf(0)))
        return p if self.g > 0 else q


def std_moments_closed_form(g, lo, hi, n):
    """Same as GammaForm.std_moments through gammainc and the binomial expansion
    of y = (g / 2) (Z - alpha); needs a working precision well above the
    cancellation of (2 / g)^n (for cross-checks at moderate shapes)."""
    g = mp.mpf(g)
    alpha = 4 / g**2
    lo = mp.mpf(lo)
    hi = mp.mpf(hi)
    zl = alpha * (1 + g * lo / 2)
    zu = alpha * (1 + g * hi / 2)
    if g < 0:
        zl, zu = zu, zl
    zl = max(zl, mp.mpf(0))
    zu = max(zu, mp.mpf(0))

    def mass(s):
        return mp.gammainc(s, zl, zu, regularized=True)

    m0 = mass(alpha)
    ez = [mp.mpf(1)]
    rf = mp.mpf(1)
    for j in range(1, n + 1):
        rf *= alpha + j - 1
        ez.append(rf * mass(alpha + j) / m0)
    out = []
    for k in range(n + 1):
        s = mp.mpf(0)
        for j in range(k + 1):
            s += mp.binomial(k, j) * ez[j] * (-alpha) ** (k - j)
        out.append((g / 2) ** k * s)
    return out
