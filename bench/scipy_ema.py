#!/usr/bin/env python3
"""Flood-frequency analysis of one gauge, written plainly with numpy and scipy.

A reference implementation of the analysis Torrenta performs, kept here to time
Torrenta against the same computation in Python (bench/scipy_versus_torrenta.py).
It fits a log-Pearson Type III distribution to the base-10 logarithms of the
annual peaks by the Expected Moments Algorithm (EMA): every year is an interval
observation under its perception thresholds, the moments are found by the
expected-moments fixed point, low outliers are screened by the single
Grubbs-Beck test, the at-site skew is weighted with the regional skew by their
mean square errors, and the 15 standard quantiles get 95-percent confidence
limits from the asymptotic (delta-method) variance of the EMA estimators.

Usage:  python3 bench/scipy_ema.py SPEC_FILE

(with an interpreter that has numpy and scipy, such as Debian's
/usr/bin/python3 with python3-numpy and python3-scipy). The data file named by
the I keyword is looked up in the working folder, then beside SPEC_FILE.

SPEC_FILE uses the keywords I, BEGYEAR, ENDYEAR, THRESHOLD, GENSKEW, SKEWSD,
SKEWMSE, SKEWOPT, LOTHRESH and GAGEBASE (others are ignored); its data file has
"Q year flow" and "QINT year lower upper" lines. The results (moments, skew
MSE, low-outlier passes, quantiles and limits in log10 and in flow units) are
printed as one JSON object on standard output. Nothing else is written.

Only numpy and scipy are used: scipy.special for the normal and incomplete
gamma functions, scipy.stats.nct and scipy.optimize.brentq for the Student t
quantile; derivatives that have no closed form here are central differences.
"""

import json
import math
import sys
from pathlib import Path

import numpy as np
from scipy import optimize, special, stats

# Non-exceedance probabilities of the reported quantiles (AEP 0.995 ... 0.002).
PROBABILITIES = [0.005, 0.01, 0.05, 0.1, 0.2, 0.3333, 0.5, 0.5708,
                 0.8, 0.9, 0.96, 0.98, 0.99, 0.995, 0.998]
CONFIDENCE = 0.95
SKEW_BAND = math.sqrt(0.004)   # below it, limits and skew MSE are interpolated
LOW_OUTLIER_FLOOR = -6.0       # log10; lower bound of a recoded low outlier
NO_BOUND = 999.0               # log10 bound standing for an open side


# ---------------------------------------------------------------------------
# Input
# ---------------------------------------------------------------------------

def read_spec(path):
    """Settings of a specification file, as a dict."""
    spec = {"data": None, "beg": -99, "end": -99, "thresholds": [],
            "gen_skew": 1e-99, "skew_mse": 1e-99, "skew_opt": "STATION",
            "lo_thresh": 1e-99, "gage_base": 1e-99}
    for line in Path(path).read_text().splitlines()[:1000]:
        words = line[:80].split()
        if not words:
            continue
        key = words[0].upper()
        if key == "I":
            spec["data"] = words[1]
        elif key == "BEGYEAR":
            spec["beg"] = int(words[1])
        elif key == "ENDYEAR":
            spec["end"] = int(words[1])
        elif key == "THRESHOLD":
            spec["thresholds"].append((int(words[1]), int(words[2]),
                                       float(words[3]), float(words[4])))
        elif key == "GENSKEW":
            spec["gen_skew"] = float(words[1])
        elif key == "SKEWSD":
            spec["skew_mse"] = float(words[1]) ** 2
        elif key == "SKEWMSE":
            spec["skew_mse"] = float(words[1])
        elif key == "SKEWOPT":
            spec["skew_opt"] = words[1].upper()
        elif key == "LOTHRESH":
            spec["lo_thresh"] = float(words[1])
        elif key == "GAGEBASE":
            spec["gage_base"] = max(float(words[1]), 1e-99)
    return spec


def read_peaks(path):
    """(year, lower, upper) flows of the Q and QINT lines of a data file."""
    peaks = []
    for line in Path(path).read_text().splitlines():
        words = line[:80].split()
        if not words:
            continue
        key = words[0].upper()
        if key == "Q":
            peaks.append((int(words[1]), float(words[2]), float(words[2])))
        elif key == "QINT":
            peaks.append((int(words[1]), float(words[2]), float(words[3])))
    return peaks


def lg(flow):
    return math.log10(max(flow, 1e-99))


def build_years(spec, peaks):
    """Per-year log10 interval (ql, qu) and perception threshold (tl, tu).

    A year without a recorded peak, or with a peak below its lower threshold,
    becomes the interval from -99 up to that threshold; years that no
    threshold row covers carry no information and are dropped.
    """
    years = np.arange(spec["beg"], spec["end"] + 1)
    n = len(years)
    ql, qu = np.full(n, -99.0), np.full(n, -99.0)
    tl, tu = np.full(n, 99.0), np.full(n, 99.0)
    if not spec["thresholds"]:
        raise SystemExit("observation thresholds missing")
    for first, last, low, high in spec["thresholds"]:
        rows = (years >= first) & (years <= last)
        tl[rows], tu[rows] = lg(low), lg(high)
    base = lg(spec["gage_base"])
    for year, low, high in peaks:
        if spec["beg"] <= year <= spec["end"]:
            i = year - spec["beg"]
            ql[i], qu[i] = lg(low), lg(high)
            if tl[i] <= base:          # systematic peak
                tl[i] = base
    below = qu < tl
    ql[below], qu[below] = -99.0, tl[below]
    keep = tl < 99.0
    return ql[keep], qu[keep], tl[keep], tu[keep]


# ---------------------------------------------------------------------------
# Pearson Type III distribution, given by (mean, variance, skew)
# ---------------------------------------------------------------------------

def moments_to_params(m):
    """(tau, alpha, beta) of X = tau + beta * Gamma(alpha)."""
    mean, var, g = m
    alpha = 4.0 / g ** 2
    beta = math.copysign(math.sqrt(var / alpha), g)
    return mean - alpha * beta, alpha, beta


def moments_to_raw(m):
    mean, var, g = m
    m2 = var + mean ** 2
    return np.array([mean, m2, g * var ** 1.5 + 3 * m2 * mean - 2 * mean ** 3])


def raw_to_moments(r):
    mean = r[0]
    var = r[1] - mean ** 2
    return np.array([mean, var, (r[2] - 3 * r[1] * mean + 2 * mean ** 3) / var ** 1.5])


def blend_weights(g):
    """Weights (Wilson-Hilferty, gamma): pure normal approximation for
    |g| <= 0.0007, pure gamma from |g| = 0.001, a raised cosine between."""
    w = (abs(g) - 0.0007) / 0.0003
    if not w > 0:
        w = 0.0
    wwh = 0.0 if w >= 1 else (math.cos(w * math.pi) + 1) / 2
    return wwh, 1.0 - wwh


def wh_to_normal(x, g):
    """Standard normal deviate of a standardized P3 value (Wilson-Hilferty)."""
    if g == 0:
        return x
    b = max(g * x / 2 + 1, 0.0)
    return (6 / g) * ((g * g / 36 - 1) + b ** (1 / 3))


def wh_from_normal(z, g):
    if g == 0:
        return z
    return (2 / g) * (g * z / 6 + 1 - g * g / 36) ** 3 - 2 / g


def p3_cdf(x, m):
    mean, var, g = m
    wwh, wg = blend_weights(g)
    p = 0.0
    if wg > 0:
        tau, alpha, beta = moments_to_params(m)
        y = max((x - tau) / beta, 0.0)
        p += wg * (special.gammainc(alpha, y) if beta > 0 else special.gammaincc(alpha, y))
    if wwh > 0:
        p += wwh * special.ndtr(wh_to_normal((x - mean) / math.sqrt(var), g))
    return p


def p3_quantile(q, m):
    mean, var, g = m
    if q <= 0 or q >= 1:
        if (q <= 0 and g > 0) or (q >= 1 and g < 0):
            return moments_to_params(m)[0]
        return math.copysign(1e31, q - 0.5)
    wwh, wg = blend_weights(g)
    x = 0.0
    if wg > 0:
        tau, alpha, beta = moments_to_params(m)
        x += wg * (tau + beta * special.gammaincinv(alpha, q if beta > 0 else 1 - q))
    if wwh > 0:
        x += wwh * (mean + math.sqrt(var) * wh_from_normal(special.ndtri(q), g))
    return x


def binom_shift(centred, shift, k):
    """E[(Y + shift)^k] from the moments E[Y^j], j = 0..k."""
    return sum(special.comb(k, j, exact=True) * shift ** (k - j) * centred[j]
               for j in range(k + 1))


def gamma_density(z, a):
    return math.exp(a * math.log(z) - z - special.gammaln(a)) / z if 0 < z < math.inf else 0.0


def gamma_central_truncated_moments(alpha, lo, hi, nmom):
    """E[(G - alpha)^k | lo <= G <= hi], k = 0..nmom, for G ~ Gamma(alpha, 1).

    Integrating (z - alpha) g(z; alpha) = -d/dz [z^alpha e^-z] / Gamma(alpha)
    by parts gives the recurrence
        c(k+1) = k c(k) + k alpha c(k-1) - alpha [(z - alpha)^k g(z; alpha+1)] from lo to hi,
    which keeps the digits that the raw moments about the gamma origin lose
    when the shape is large (small skew).
    """
    lo = max(lo, min(hi, 0.0))
    if hi == lo:
        return np.array([(lo - alpha) ** k for k in range(nmom + 1)])
    if lo > alpha:                     # difference the smaller upper tails
        mass = special.gammaincc(alpha, lo) - special.gammaincc(alpha, hi)
    else:
        mass = special.gammainc(alpha, hi) - special.gammainc(alpha, lo)
    if not mass > 0:                   # no probability at working precision
        point = lo if alpha < lo else hi
        return np.array([(point - alpha) ** k for k in range(nmom + 1)])
    gl, gu = gamma_density(lo, alpha + 1), gamma_density(hi, alpha + 1)
    c = [1.0]
    for k in range(nmom):
        edge = (gu * (hi - alpha) ** k if gu else 0.0) - (gl * (lo - alpha) ** k if gl else 0.0)
        c.append(k * c[k] + (k * alpha * c[k - 1] if k else 0.0) - alpha * edge / mass)
    return np.array(c)


def p3_gamma_interval_moments(m, lo, hi, nmom):
    """E[X^k | lo <= X <= hi], k = 1..nmom, from the gamma form alone."""
    tau, alpha, beta = moments_to_params(m)
    a, b = sorted(((lo - tau) / beta, (hi - tau) / beta))
    z = gamma_central_truncated_moments(alpha, a, b, nmom)
    y = z * beta ** np.arange(nmom + 1)          # moments of X - mean
    return np.array([binom_shift(y, m[0], k) for k in range(1, nmom + 1)])


def p3_interval_moments(lo, hi, m, nmom=3):
    """Expected moments E[X^k | lo <= X <= hi], k = 1..nmom, of a P3 variable.

    The gamma form is blended with the Wilson-Hilferty cubic of a truncated
    normal variable, which stays defined as the skew goes to zero.
    """
    mean, var, g = m
    sd = math.sqrt(var)
    zl = min(max(wh_to_normal((lo - mean) / sd, g), -1e20), 1e20)
    zu = min(max(wh_to_normal((hi - mean) / sd, g), -1e20), 1e20)
    cl, cu = special.ndtr(zl), special.ndtr(zu)
    if cu == cl:                       # exact value, or no probability inside
        t = lo if abs(lo - mean) < abs(hi - mean) else hi
        return np.array([t ** k for k in range(1, nmom + 1)])
    wwh, wg = blend_weights(g)
    out = np.zeros(nmom)
    if wg > 0:
        out += wg * p3_gamma_interval_moments(m, lo, hi, nmom)
    if wwh > 0:
        out += wwh * wh_interval_moments(zl, zu, cl, cu, mean, sd, g, nmom)
    return out


def wh_interval_moments(zl, zu, cl, cu, mean, sd, g, nmom):
    """Interval moments through X = mean + sd * cubic(Z), Z truncated normal."""
    pl = math.exp(-zl * zl / 2) / math.sqrt(2 * math.pi)
    pu = math.exp(-zu * zu / 2) / math.sqrt(2 * math.pi)
    zl1 = zl if cl > 0 else 0.0
    zu1 = zu if cu < 1 else 0.0
    ez = np.zeros(3 * nmom + 1)
    ez[0] = 1.0
    ez[1] = (pl - pu) / (cu - cl)
    for j in range(2, 3 * nmom + 1):
        ez[j] = (zl1 ** (j - 1) * pl - zu1 ** (j - 1) * pu) / (cu - cl) + (j - 1) * ez[j - 2]
    h = 1 - g * g / 36
    cubic = np.array([-(g * g * -108 + 3888 + g ** 4) * g / 23328, h * h, g / 6 * h, g * g / 108])
    power = np.array([1.0])
    std = [1.0]
    for _ in range(nmom):
        power = np.convolve(power, cubic)
        std.append(float(power @ ez[:len(power)]))
    y = np.array(std) * sd ** np.arange(nmom + 1)    # moments of X - mean
    return np.array([binom_shift(y, mean, k) for k in range(1, nmom + 1)])


# ---------------------------------------------------------------------------
# EMA moment iteration
# ---------------------------------------------------------------------------

def weighted_skew(g, as_mse, reg_skew, reg_mse):
    if reg_mse > 0:
        return (reg_skew * as_mse + g * reg_mse) / (reg_mse + as_mse)
    if reg_mse > -98:
        return reg_skew
    return g


def ema_moments(ql, qu, as_mse, reg_skew, reg_mse):
    """(mean, variance, skew) by the expected-moments fixed point."""
    n = len(ql)
    exact = ql == qu
    x = ql[exact]
    pairs, counts = np.unique(np.column_stack([ql[~exact], qu[~exact]]), axis=0,
                              return_counts=True)
    xmax = ql.max()
    c2 = n / (n - 1)
    c3 = n * n / ((n - 1) * (n - 2))
    history = [np.array([0.0, 1.0, 0.0])]
    for it in range(2, 20002):
        old = history[-1]
        em = np.array([p3_interval_moments(lo, hi, old) for lo, hi in pairs]).reshape(-1, 3)
        mean = (x.sum() + counts @ em[:, 0]) / n
        sc2 = counts @ (em[:, 1] - 2 * mean * em[:, 0] + mean ** 2)
        sc3 = counts @ (em[:, 2] - 3 * mean * em[:, 1] + 3 * mean ** 2 * em[:, 0] - mean ** 3)
        var = (c2 * np.sum((x - mean) ** 2) + sc2) / n
        g = (c3 * np.sum((x - mean) ** 3) + sc3) / (n * var ** 1.5)
        g = weighted_skew(g, as_mse, reg_skew, reg_mse)
        # Lower skew bound; the upper bound of a negative skew stays above xmax.
        g = max(g, -1.41, 2 * math.sqrt(var) / (mean - xmax))
        new = np.array([mean, var, g])
        if it > 1000:                  # damp cycling by averaging the last six
            new = np.mean(history[-5:] + [new], axis=0)
        history.append(new)
        dist = ((old[0] - new[0]) ** 2 / new[1] + (old[1] - new[1]) ** 2 / (10 * new[1] ** 2)
                + (old[2] - new[2]) ** 2 / 100)
        if dist <= 1e-10:
            return new
    raise SystemExit("EMA moment iteration failed to converge")


# ---------------------------------------------------------------------------
# Covariance of the EMA estimators of (E[X], E[X^2], E[X^3])
# ---------------------------------------------------------------------------

def threshold_table(tl, tu):
    """Distinct (tl, tu) pairs in order of first appearance, with year counts."""
    rows = {}
    for pair in zip(tl, tu):
        rows[pair] = rows.get(pair, 0) + 1
    return [(count, lo, hi) for (lo, hi), count in rows.items()]


def raw_to_moments_jacobian(r):
    """d(mean, variance, skew) / d(E[X], E[X^2], E[X^3])."""
    m1, m2, m3 = r
    v = m2 - m1 ** 2
    mu3 = 2 * m1 ** 3 - 3 * m1 * m2 + m3
    return np.array([
        [1.0, 0.0, 0.0],
        [-2 * m1, 1.0, 0.0],
        [(6 * m1 ** 2 - 3 * m2) / v ** 1.5 + 3 * m1 * mu3 / v ** 2.5,
         -3 * m1 / v ** 1.5 - 1.5 * mu3 / v ** 2.5, v ** -1.5]])


def censored_moments_jacobian(m, lo, hi):
    """d E[X^k | lo < X < hi] / d(E[X], E[X^2], E[X^3]) with the bounds fixed.

    Central differences in (mean, variance, skew), chained with the analytic
    Jacobian of the central moments with respect to the raw moments.
    """
    steps = 1e-4 * np.array([math.sqrt(m[1]), m[1], 1.0])
    d_dm = np.zeros((3, 3))
    for j in range(3):
        up, down = np.array(m, float), np.array(m, float)
        up[j] += steps[j]
        down[j] -= steps[j]
        d_dm[:, j] = (p3_gamma_interval_moments(up, lo, hi, 3)
                      - p3_gamma_interval_moments(down, lo, hi, 3)) / (2 * steps[j])
    return d_dm @ raw_to_moments_jacobian(moments_to_raw(m))


def ema_raw_covariance(table, m):
    """Delta-method covariance of the EMA estimators of the raw moments."""
    vb = np.zeros((3, 3))
    vc = np.zeros((3, 3))
    d = np.zeros((3, 3))
    total = 0.0
    for nh, lo, hi in table:
        total += nh
        pa, pb = p3_cdf(lo, m), p3_cdf(hi, m)
        probs = np.array([pa, pb - pa, 1 - pb])
        below = p3_interval_moments(-NO_BOUND, lo, m, 6)
        above = p3_interval_moments(hi, NO_BOUND, m, 6)
        between = p3_interval_moments(lo, hi, m, 6)
        # Scatter of the numbers of years below, between and above.
        region_means = np.column_stack([below[:3], between[:3], above[:3]])
        counts_cov = nh * (np.diag(probs) - np.outer(probs, probs))
        vb += region_means @ counts_cov @ region_means.T
        # Scatter of the measured values.
        e = np.concatenate([[1.0], between])
        vc += nh * probs[1] * np.array([[e[i + j] - e[i] * e[j] for j in (1, 2, 3)]
                                        for i in (1, 2, 3)])
        # Sensitivity of the censored years' expected contributions.
        if pa > 1e-6:
            d += nh * pa * censored_moments_jacobian(m, -1e19, p3_quantile(pa, m))
        if 1 - pb > 1e-6:
            d += nh * (1 - pb) * censored_moments_jacobian(m, p3_quantile(pb, m), 1e19)
    a = np.linalg.inv(np.eye(3) - d / total)
    return a @ (vb + vc) @ a.T / total ** 2


def moments_covariance(table, m):
    """Covariance of the (mean, variance, skew) estimators."""
    r = moments_to_raw(m)
    jac = raw_to_moments_jacobian(r)
    return jac @ ema_raw_covariance(table, m) @ jac.T


def centred(table, m):
    return [(nh, lo - m[0], hi - m[0]) for nh, lo, hi in table], np.array([0.0, m[1], m[2]])


def skew_mse(table, m):
    """MSE of the at-site skew; interpolated in the skew inside the band."""
    table, mc = centred(table, m)

    def at(g):
        mc[2] = g
        return moments_covariance(table, mc)[2, 2]
    if abs(m[2]) > SKEW_BAND:
        return at(m[2])
    w = (m[2] + SKEW_BAND) / (2 * SKEW_BAND)
    return (1 - w) * at(-SKEW_BAND) + w * at(SKEW_BAND)


def weighted_moments_covariance(table, m, reg_mse):
    """Covariance of (mean, variance, skew) with the skew weighted regionally."""
    s = moments_covariance(table, m)
    if reg_mse > 0:
        w = reg_mse / (skew_mse(table, m) + reg_mse)
    elif reg_mse >= -98:
        w = 0.0
    else:
        w = 1.0
    s[0, 2] = s[2, 0] = w * s[0, 2]
    s[1, 2] = s[2, 1] = w * s[1, 2]
    s[2, 2] = s[2, 2] * w * w + abs(reg_mse) * (1 - w) ** 2
    return s


# ---------------------------------------------------------------------------
# Quantile variance and confidence limits
# ---------------------------------------------------------------------------

def quantile_gradient(q, m):
    """d yp / d(mean, variance, skew); the skew part by central differences."""
    h = 1e-4
    up, down = np.array(m, float), np.array(m, float)
    up[2] += h
    down[2] -= h
    return np.array([1.0,
                     p3_quantile(q, (0.0, 1.0, m[2])) / (2 * math.sqrt(m[1])),
                     (p3_quantile(q, up) - p3_quantile(q, down)) / (2 * h)])


def quantile_se(table, m, reg_mse, q):
    jac = quantile_gradient(q, m)
    return math.sqrt(jac @ weighted_moments_covariance(table, m, reg_mse) @ jac)


def quantile_covariance(table, m_in, q, reg_mse):
    """2 x 2 covariance of (yp, Syp) for the quantile of probability q."""
    g = m_in[2] if abs(m_in[2]) > 0.01 else math.copysign(0.01, m_in[2])
    table, m = centred(table, (m_in[0], m_in[1], g))
    total = sum(nh for nh, _, _ in table)
    s = weighted_moments_covariance(table, m, reg_mse)
    jac_yp = quantile_gradient(q, m)
    jac_se = np.zeros(3)
    for i, scale in enumerate((1.0, 2.0, 6.0)):
        delta = math.sqrt(scale * m[1] / total) * 0.05
        up, down = m.copy(), m.copy()
        up[i] += delta
        down[i] -= delta
        jac_se[i] = (quantile_se(table, up, reg_mse, q)
                     - quantile_se(table, down, reg_mse, q)) / (2 * delta)
    jac = np.column_stack([jac_yp, jac_se])
    return jac.T @ s @ jac


def t_quantile(p, nu):
    """p-quantile of Student's t: root of the t distribution function up to
    20 degrees of freedom, the normal approximation's inverse above."""
    x = special.ndtri(p)
    if nu > 20:
        return 4 * nu * x * math.sqrt(16 * nu * nu + 1 + 8 * nu * (-1 - x * x)) / (
            16 * nu * nu + 1 - 8 * nu * (x * x + 1))
    x2 = math.sqrt(2 * special.gammaincinv(nu / 2, 1 - p) / nu)
    ends = (0.0, x, 1 / x2, x / x2)
    return optimize.brentq(lambda t: stats.nct.cdf(t, nu, 0.0) - p, min(ends), max(ends),
                           xtol=1e-10)


def confidence_limits(yp, cv, level=CONFIDENCE):
    """Limits of a t interval with estimated degrees of freedom, skewed by the
    correlation between the quantile and its standard error."""
    beta1 = cv[0, 1] / cv[0, 0]
    nu = max(cv[0, 0] * 0.5 / (cv[1, 1] - cv[0, 1] ** 2 / cv[0, 0]), 0.5)
    t = t_quantile((level + 1) / 2, nu)
    se = math.sqrt(cv[0, 0])
    return (yp - se * t / max(1 + beta1 * t, 0.5),
            yp + se * t / max(1 - beta1 * t, 0.5))


# ---------------------------------------------------------------------------
# The analysis
# ---------------------------------------------------------------------------

def grubbs_beck_pass(ql, qu, tl, tu, user_thresh, reg_skew, reg_mse):
    """One Grubbs-Beck pass: recodes the years below the threshold in place
    and raises the perception thresholds to the critical value."""
    if user_thresh > LOW_OUTLIER_FLOOR:
        crit = thresh = user_thresh
    else:
        sample = ql[(ql == qu) & (qu > LOW_OUTLIER_FLOOR)]
        ns = len(sample)
        if ns <= 5:
            crit = thresh = -99.0
        else:
            at_site = ema_moments(ql, qu, 1.0, reg_skew, -99.0)
            as_mse = skew_mse(threshold_table(tl, tu), at_site)
            m = ema_moments(ql, qu, as_mse, reg_skew, reg_mse)
            k = 3.345 * math.sqrt(math.log10(ns)) - 0.9043 - 0.4046 * math.log10(ns)
            crit = m[0] - math.sqrt(m[1]) * k
            above = sample[sample > crit]
            thresh = above.min() if len(above) else 1e10
    low = qu < thresh
    ql[low], qu[low] = LOW_OUTLIER_FLOOR, thresh
    np.maximum(tl, crit, out=tl)
    return {"gbcrit": float(crit), "gbthresh": float(thresh), "nlow": int(low.sum())}


def analyse(spec_path):
    spec = read_spec(spec_path)
    data = Path(spec["data"])          # relative to the working folder,
    if not data.exists():              # else to the specification file's
        data = Path(spec_path).parent / spec["data"]
    ql, qu, tl, tu = build_years(spec, read_peaks(data))
    reg_skew = spec["gen_skew"]
    reg_mse = {"STATION": 1e10, "GENERALIZED": 0.0,
               "GENERAL/VAR": -spec["skew_mse"]}.get(spec["skew_opt"], spec["skew_mse"])
    user_thresh = lg(spec["lo_thresh"])

    passes = []
    for _ in range(10):
        passes.append(grubbs_beck_pass(ql, qu, tl, tu, user_thresh, reg_skew, reg_mse))
        if passes[-1]["nlow"] == 0:
            break
    else:
        raise SystemExit("low outliers still found after ten passes")

    table = threshold_table(tl, tu)
    at_site = ema_moments(ql, qu, 1.0, reg_skew, -99.0)
    as_mse = skew_mse(table, at_site)
    final = ema_moments(ql, qu, as_mse, reg_skew, reg_mse)

    quantiles, lows, highs = [], [], []
    for q in PROBABILITIES:
        g = final[2]
        if abs(g) > SKEW_BAND:
            lo, hi = confidence_limits(p3_quantile(q, final),
                                       quantile_covariance(table, final, q, reg_mse))
        else:                          # interpolate the limits across the band
            ends = []
            for edge in (-SKEW_BAND, SKEW_BAND):
                m = (final[0], final[1], edge)
                ends.append(confidence_limits(p3_quantile(q, m),
                                              quantile_covariance(table, m, q, reg_mse)))
            w = (g + SKEW_BAND) / (2 * SKEW_BAND)
            lo = (1 - w) * ends[0][0] + w * ends[1][0]
            hi = (1 - w) * ends[0][1] + w * ends[1][1]
        quantiles.append(p3_quantile(q, final))
        lows.append(lo)
        highs.append(hi)

    # Make both limit sequences non-decreasing, anchored at probability 0.5708.
    for limits in (lows, highs):
        for i in range(6, -1, -1):
            limits[i] = min(limits[i], limits[i + 1])
        for i in range(8, 15):
            limits[i] = max(limits[i], limits[i - 1])

    return {
        "moments": {"mean": final[0], "variance": final[1], "skew": final[2]},
        "at_site_moments": {"mean": at_site[0], "variance": at_site[1], "skew": at_site[2]},
        "at_site_skew_mse": as_mse,
        "low_outlier_passes": passes,
        "quantiles": [{"non_exceedance": q, "log10": y, "log10_ci_low": lo, "log10_ci_high": hi,
                       "flow": 10 ** y, "ci_low": 10 ** lo, "ci_high": 10 ** hi}
                      for q, y, lo, hi in zip(PROBABILITIES, quantiles, lows, highs)],
    }


def main():
    if len(sys.argv) != 2:
        raise SystemExit("usage: scipy_ema.py SPEC_FILE")
    result = analyse(sys.argv[1])
    print(json.dumps(result, indent=1, default=float))


if __name__ == "__main__":
    main()
