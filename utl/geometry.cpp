// Plane geometry on points, segments and polylines for the utility module.
//
// The operation order of every expression below is deliberate: the results are expected to be
// reproducible to the last bit, so sums are taken in the written order (x term first) and no
// product may be fused with a following addition. Build with -ffp-contract=off.
#include "geometry.hpp"

#include <cmath>

#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#elif defined(_MSC_VER)
#pragma fp_contract(off)
#endif

namespace {

// Segments shorter than this are treated as a single point.
constexpr double kMinSegmentLength = 1e-08;
// A foot point closer than this fraction of the segment length to P1 (on either side) is settled
// by comparing the two end points instead of by projection.
constexpr double kMinProjection = 1e-05;

// Squared distance between (ax, ay) and (bx, by), the x term first.
inline double dist2(double ax, double ay, double bx, double by) {
    const double dx = ax - bx;
    const double dy = ay - by;
    return dx * dx + dy * dy;
}

} // namespace

extern "C" {

void dist(const double* x1, const double* y1, const double* x2, const double* y2, double* d) {
    *d = std::sqrt(dist2(*x1, *y1, *x2, *y2));
}

void dist_p_seg(const double* xp, const double* yp, const double* x1, const double* y1,
                const double* x2, const double* y2, double* d, double* s, double* l) {
    // Read every input first so that outputs may share storage with inputs.
    const double px = *xp;
    const double py = *yp;
    const double ax = *x1;
    const double ay = *y1;
    const double bx = *x2;
    const double by = *y2;

    const double dx = bx - ax;
    const double dy = by - ay;
    const double len2 = dx * dx + dy * dy;
    const double len = std::sqrt(len2);
    *l = len;

    if (len < kMinSegmentLength) {
        *d = std::sqrt(dist2(ax, ay, px, py));
        *s = 0.0;
        return;
    }

    const double t = ((px - ax) * dx + (py - ay) * dy) / len2;
    if (t < kMinProjection || t > 1.0) {
        // Nearest point is an end point; ties go to P1.
        const double q1 = dist2(ax, ay, px, py);
        const double q2 = dist2(bx, by, px, py);
        if (q2 < q1) {
            *d = std::sqrt(q2);
            *s = len;
        } else {
            *d = std::sqrt(q1);
            *s = 0.0;
        }
        return;
    }

    // Foot point of the perpendicular (also taken when t is not a number). The distance along
    // the segment is measured to the computed foot point, not taken as t * len.
    const double qx = dx * t + ax;
    const double qy = t * dy + ay;
    *d = std::sqrt(dist2(qx, qy, px, py));
    *s = std::sqrt(dist2(ax, ay, qx, qy));
}

void dist_to_poly(const double* xn, const double* yn, const double* xpoly, const double* ypoly,
                  double* ds, double* s1, double* s2, const int* nb) {
    const int n = *nb;
    double dmin = 0.0;
    dist(xn, yn, &xpoly[0], &ypoly[0], &dmin);
    double along = 0.0;
    double cum = 0.0;
    for (int k = 1; k < n; ++k) {
        double d = 0.0;
        double s = 0.0;
        double l = 0.0;
        dist_p_seg(xn, yn, &xpoly[k - 1], &ypoly[k - 1], &xpoly[k], &ypoly[k], &d, &s, &l);
        // Strict comparison: on ties the candidate nearer to vertex 1 is kept.
        if (d < dmin) {
            dmin = d;
            along = cum + s;
        }
        cum = cum + l;
    }
    *ds = dmin;
    *s1 = along;
    *s2 = cum - along;
}

void split_poly_at(const double* xpoly, const double* ypoly, const double* split, int* ksplit,
                   double* xsplit, double* ysplit, double* totlen, const int* nb) {
    const int n = *nb;
    const double target = *split;

    double tot = 0.0;
    for (int k = 1; k < n; ++k) {
        tot = tot + std::sqrt(dist2(xpoly[k], ypoly[k], xpoly[k - 1], ypoly[k - 1]));
    }
    *totlen = tot;

    if (target <= 0.0) {
        *ksplit = 0;
        *xsplit = xpoly[0];
        *ysplit = ypoly[0];
        return;
    }

    // Walk with the same segment lengths summed in the same order as the total, so that
    // split == totlen lands exactly on the end of the last segment of non-zero length. A segment
    // of zero length can never be selected here, so seg is never zero in the division.
    double run = 0.0;
    for (int k = 1; k < n; ++k) {
        const double xa = xpoly[k - 1];
        const double ya = ypoly[k - 1];
        const double xb = xpoly[k];
        const double yb = ypoly[k];
        const double seg = std::sqrt(dist2(xa, ya, xb, yb));
        run = run + seg;
        if (run >= target) {
            // Interpolate back from the end vertex of the segment.
            const double f = (run - target) / seg;
            *xsplit = xb + (xa - xb) * f;
            *ysplit = yb + (ya - yb) * f;
            *ksplit = k;
            return;
        }
    }

    // Beyond the end, or a split that is not a number: the last vertex.
    const int last = n >= 2 ? n - 1 : 0;
    *ksplit = n;
    *xsplit = xpoly[last];
    *ysplit = ypoly[last];
}

} // extern "C"
