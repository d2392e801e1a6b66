#ifndef TOLMARA_POLYNOMIALBASELINE_H
#define TOLMARA_POLYNOMIALBASELINE_H

#include <cstddef>
#include <string>
#include <vector>

/**
 * The least-squares polynomial through a spectrum's usable points (selected, value not
 * NaN), evaluated at every point. The coordinates are scaled to [-1, 1] over the usable
 * points and the polynomial is written in Chebyshev polynomials of the scaled coordinate,
 * a basis whose columns stay far from dependent up to degree 10; the least-squares
 * problem is solved by a Householder QR factorisation, never by normal equations, whose
 * squared condition would lose half the digits.
 *
 * The factorisation depends on the coordinates, the usable points and the degree only,
 * so it is kept: the next spectrum with the same three (every row of a grid, unless a NaN
 * moves) costs one pass of the reflections over its values and one evaluation. Buffers
 * are kept between spectra as well.
 */
class PolynomialBaseline
{
public:
    /**
     * Fits a polynomial of degree @p degree (0 to 10) through the points of the spectrum
     * of @p count points at @p coordinates with @p values whose @p selected flag is not 0
     * (every point when @p selected is null) and whose value is not NaN, and writes its
     * value at every point to @p baseline, NaN where the value is NaN. @p baseline must
     * not overlap the inputs. Returns an empty text, or why no polynomial was fitted
     * (then @p baseline is left as it was): fewer usable points than degree + 1, or
     * usable points whose coordinates repeat so that they fix no polynomial of the degree.
     */
    std::string fit(int degree, const double* coordinates, const double* values,
                    const unsigned char* selected, std::size_t count, double* baseline);

private:
    bool sameProblem(int degree, const double* coordinates, std::size_t count) const;
    std::string factorise(int degree, const double* coordinates, std::size_t count);

    // The problem the factorisation belongs to.
    int m_degree = -1;
    bool m_factorised = false;
    std::vector<double> m_coordinates;
    std::vector<unsigned char> m_used;
    std::size_t m_usedCount = 0;
    // The indices of the usable points, ascending.
    std::vector<std::size_t> m_usedIndex;
    // The flags of the spectrum being fitted, compared with m_used.
    std::vector<unsigned char> m_usedNow;
    // The basis at every point, column by column (count values per column).
    std::vector<double> m_basis;
    // The Householder factorisation of the basis at the usable points, column by column
    // (m_usedCount values per column): R on and above the diagonal, the reflections'
    // vectors below it (their first entry 1 left out), their factors in m_tau.
    std::vector<double> m_factors;
    std::vector<double> m_tau;
    // The usable values, turned by the reflections; then the coefficients.
    std::vector<double> m_work;
    std::vector<double> m_coefficients;
};

#endif
