// Plane geometry on points, segments and polylines for the utility module.
//
// Every argument is passed by address so that the routines can be called directly from the
// module's argument wrappers. All arithmetic is plain 8-byte IEEE arithmetic with each operation
// rounded; the build must not contract products and sums into fused multiply-adds
// (-ffp-contract=off), or the results drift in their last bits.
//
// A polyline is a vertex count nb and two coordinate arrays; vertex k (k = 1..nb) is
// (xpoly[k - 1], ypoly[k - 1]). The routines read the first vertex in every case and vertices
// 2..nb when nb >= 2; they never write the arrays.
#ifndef PYKEL_UTL_GEOMETRY_HPP
#define PYKEL_UTL_GEOMETRY_HPP

extern "C" {

// d = distance between (x1, y1) and (x2, y2).
void dist(const double* x1, const double* y1, const double* x2, const double* y2, double* d);

// Distance from P = (xp, yp) to the segment P1 = (x1, y1) .. P2 = (x2, y2).
// d: distance from P to the chosen nearest point Q of the segment; s: distance from P1 to Q;
// l: length of the segment.
void dist_p_seg(const double* xp, const double* yp, const double* x1, const double* y1,
                const double* x2, const double* y2, double* d, double* s, double* l);

// Distance from N = (xn, yn) to the polyline of nb vertices.
// ds: distance to the polyline; s1: length along the polyline from vertex 1 to the nearest
// point; s2: length from the nearest point to the last vertex.
void dist_to_poly(const double* xn, const double* yn, const double* xpoly, const double* ypoly,
                  double* ds, double* s1, double* s2, const int* nb);

// Point at the length split from vertex 1 along the polyline of nb vertices.
// totlen: total length; (xsplit, ysplit): the point; ksplit: the number of vertices lying before
// the point, which is the zero-based index of the end vertex of the segment holding it.
void split_poly_at(const double* xpoly, const double* ypoly, const double* split, int* ksplit,
                   double* xsplit, double* ysplit, double* totlen, const int* nb);

} // extern "C"

#endif // PYKEL_UTL_GEOMETRY_HPP
