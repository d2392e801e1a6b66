#ifndef TOLMARA_ASLSBASELINE_H
#define TOLMARA_ASLSBASELINE_H

#include <cstddef>
#include <string>
#include <vector>

/**
 * The asymmetric least-squares baseline of a spectrum z of n points: the b that
 * minimises  sum_i w_i (z_i - b_i)^2 + lam sum_i (b_i - 2 b_i+1 + b_i+2)^2,  found again
 * and again with new weights. The weights start at 1 on the usable points (selected,
 * value not NaN) and 0 on the others; after each solve, every usable point's weight
 * becomes p where z_i > b_i and 1 - p otherwise, so that points above the curve (peaks)
 * pull it less. The result is the last solve's b, after `iterations` solves in all.
 *
 * Each solve is the pentadiagonal system (W + lam D^T D) b = W z, D the second
 * differences, factorised as L D L^T with a unit lower band L of width 2: O(n) per
 * solve, no pivoting needed, since the matrix is symmetric positive definite as soon as
 * two points have a weight. One step of iterative refinement follows each solve, so that
 * b is right to nearly its last digit even where lam is large and p small. Points of
 * weight 0 (not selected, or NaN) take the smooth curve's value; NaN points give NaN in
 * the result. With fewer than 3 points there are no second differences, so the baseline
 * is the values themselves.
 *
 * The coordinates do not enter: the differences are taken along the index, as the
 * method defines them. Buffers are kept between spectra.
 */
class AslsBaseline
{
public:
    /**
     * Writes the baseline of the spectrum of @p count @p values to @p baseline, NaN where
     * the value is NaN; a point is usable when its @p selected flag is not 0 (every point
     * when @p selected is null) and its value is not NaN. @p baseline must not overlap
     * @p values. Returns an empty text, or why there is no baseline (then @p baseline is
     * left as it was): @p lam not finite and above 0, @p p not strictly between 0 and 1,
     * @p iterations below 1, or fewer than 2 usable points (1 for a one-point spectrum),
     * which leave a straight line under them free.
     */
    std::string fit(double lam, double p, int iterations, const double* values,
                    const unsigned char* selected, std::size_t count, double* baseline);

private:
    static double penaltyDiagonal(double lam, std::size_t i, std::size_t n);
    static double penaltySubDiagonal(double lam, std::size_t i, std::size_t n);
    // Factorises W + lam D^T D and solves L y = x in place along.
    void factorise(double lam, std::size_t n, double* x);
    // Solves (W + lam D^T D) y = x in place by the factorisation.
    void solve(double* x, std::size_t n) const;
    // Solves D L^T y = x in place.
    void substituteBack(double* x, std::size_t n) const;
    void residual(double lam, const double* values, const double* b, double* r, std::size_t n);

    // The solve's input and output: the weights, W z, and the factorisation's diagonal
    // (as reciprocals) and its two sub-diagonals.
    std::vector<double> m_weights;
    std::vector<double> m_rhs;
    std::vector<double> m_inverseDiagonal;
    std::vector<double> m_lower1;
    std::vector<double> m_lower2;
    std::vector<double> m_secondDifferences;
};

#endif
