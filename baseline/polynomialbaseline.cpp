#include "polynomialbaseline.h"

#include "baselinesettings.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The sum of a[i] b[i] over [0, n), in four interleaved partial sums: one chain of
// additions would wait for each addition to finish.
double dot(const double* a, const double* b, std::size_t n)
{
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        s0 += a[i] * b[i];
        s1 += a[i + 1] * b[i + 1];
        s2 += a[i + 2] * b[i + 2];
        s3 += a[i + 3] * b[i + 3];
    }
    for (; i < n; ++i)
        s0 += a[i] * b[i];
    return (s0 + s1) + (s2 + s3);
}

// b[i] -= s a[i] over [0, n).
void subtractScaled(double s, const double* a, double* b, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        b[i] -= s * a[i];
}

// Columns T_0 .. T_columns-1 of the scaled coordinates at @p points points (the
// coordinates at @p index, or the first ones when it is null), column by column.
void chebyshevColumns(const double* coordinates, const std::size_t* index, std::size_t points,
                      double middle, double scale, std::size_t columns, double* out)
{
    for (std::size_t i = 0; i < points; ++i)
        out[i] = 1;
    if (columns < 2)
        return;
    double* t = out + points;
    if (index == nullptr) {
        for (std::size_t i = 0; i < points; ++i)
            t[i] = (coordinates[i] - middle) * scale;
    } else {
        for (std::size_t i = 0; i < points; ++i)
            t[i] = (coordinates[index[i]] - middle) * scale;
    }
    for (std::size_t j = 2; j < columns; ++j) {
        const double* previous = out + (j - 1) * points;
        const double* beforePrevious = out + (j - 2) * points;
        double* next = out + j * points;
        for (std::size_t i = 0; i < points; ++i)
            next[i] = 2 * t[i] * previous[i] - beforePrevious[i];
    }
}

} // namespace

std::string PolynomialBaseline::fit(int degree, const double* coordinates, const double* values,
                                    const unsigned char* selected, std::size_t count,
                                    double* baseline)
{
    BaselineSettings settings;
    settings.method = BaselineMethod::Poly;
    settings.degree = degree;
    const std::string invalid = settings.check();
    if (!invalid.empty())
        return invalid;
    m_usedNow.resize(count);
    std::size_t usedCount = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const bool used = (selected == nullptr || selected[i] != 0) && !std::isnan(values[i]);
        m_usedNow[i] = used ? 1 : 0;
        usedCount += used ? 1 : 0;
    }
    const std::size_t columns = static_cast<std::size_t>(degree) + 1;
    if (usedCount < columns)
        return "a polynomial of degree " + std::to_string(degree) + " needs at least " +
               std::to_string(columns) + (columns == 1 ? " point" : " points") +
               " to fit, the spectrum has " + std::to_string(usedCount) + " (selected and not NaN)";
    if (!sameProblem(degree, coordinates, count)) {
        m_used = m_usedNow;
        m_usedCount = usedCount;
        const std::string error = factorise(degree, coordinates, count);
        if (!error.empty())
            return error;
    }

    // The usable values, turned by the reflections Q^T, then R c = (Q^T z)[0, columns).
    const std::size_t rows = m_usedCount;
    m_work.resize(rows);
    for (std::size_t row = 0; row < rows; ++row)
        m_work[row] = values[m_usedIndex[row]];
    for (std::size_t j = 0; j < columns; ++j) {
        const double* v = m_factors.data() + j * rows;
        const double s =
            m_tau[j] * (m_work[j] + dot(v + j + 1, m_work.data() + j + 1, rows - j - 1));
        m_work[j] -= s;
        subtractScaled(s, v + j + 1, m_work.data() + j + 1, rows - j - 1);
    }
    m_coefficients.resize(columns);
    for (std::size_t j = columns; j-- > 0;) {
        double s = m_work[j];
        for (std::size_t l = j + 1; l < columns; ++l)
            s -= m_factors[l * rows + j] * m_coefficients[l];
        m_coefficients[j] = s / m_factors[j * rows + j];
    }

    const double* column = m_basis.data();
    for (std::size_t i = 0; i < count; ++i)
        baseline[i] = m_coefficients[0] * column[i];
    for (std::size_t j = 1; j < columns; ++j) {
        column = m_basis.data() + j * count;
        const double c = m_coefficients[j];
        for (std::size_t i = 0; i < count; ++i)
            baseline[i] += c * column[i];
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (std::isnan(values[i]))
            baseline[i] = std::numeric_limits<double>::quiet_NaN();
    }
    return {};
}

bool PolynomialBaseline::sameProblem(int degree, const double* coordinates, std::size_t count) const
{
    return m_factorised && degree == m_degree && count == m_coordinates.size() &&
           std::equal(m_usedNow.begin(), m_usedNow.end(), m_used.begin()) &&
           std::equal(coordinates, coordinates + count, m_coordinates.begin());
}

std::string PolynomialBaseline::factorise(int degree, const double* coordinates, std::size_t count)
{
    m_factorised = false;
    m_degree = degree;
    m_coordinates.assign(coordinates, coordinates + count);
    const std::size_t columns = static_cast<std::size_t>(degree) + 1;
    const std::size_t rows = m_usedCount;

    // The usable points' coordinates span [-1, 1]; a single coordinate is 0.
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (std::size_t i = 0; i < count; ++i) {
        if (m_used[i] != 0) {
            low = std::min(low, coordinates[i]);
            high = std::max(high, coordinates[i]);
        }
    }
    const double middle = low / 2 + high / 2;
    const double scale = high > low ? 2 / (high - low) : 0;

    // T_0 = 1, T_1 = t, T_k+1 = 2 t T_k - T_k-1, at every point for the evaluation and
    // at the usable points for the factorisation (the same values, made without a
    // gather per column).
    m_usedIndex.clear();
    for (std::size_t i = 0; i < count; ++i) {
        if (m_used[i] != 0)
            m_usedIndex.push_back(i);
    }
    m_basis.resize(columns * count);
    m_factors.resize(columns * rows);
    chebyshevColumns(coordinates, nullptr, count, middle, scale, columns, m_basis.data());
    chebyshevColumns(coordinates, m_usedIndex.data(), rows, middle, scale, columns,
                     m_factors.data());

    // Householder QR, column by column: the reflection H = I - tau v v^T with v[j] = 1
    // maps column j below the diagonal to beta e_j.
    m_tau.resize(columns);
    double largestNorm = 0;
    for (std::size_t j = 0; j < columns; ++j) {
        double* a = m_factors.data() + j * rows;
        // The basis lies in [-1, 1] at the usable points, so the squares cannot overflow.
        const double norm = std::sqrt(dot(a + j, a + j, rows - j));
        largestNorm = std::max(largestNorm, norm);
        // Coordinates that repeat leave a column dependent on the ones before it.
        if (norm <=
            largestNorm * static_cast<double>(rows) * std::numeric_limits<double>::epsilon())
            return "the spectrum's usable points fix no polynomial of degree " +
                   std::to_string(degree) + ": they have fewer than " + std::to_string(columns) +
                   " distinct coordinates";
        const double alpha = a[j];
        const double beta = alpha > 0 ? -norm : norm;
        const double reciprocal = 1 / (alpha - beta);
        for (std::size_t i = j + 1; i < rows; ++i)
            a[i] *= reciprocal;
        m_tau[j] = (beta - alpha) / beta;
        a[j] = beta;
        for (std::size_t c = j + 1; c < columns; ++c) {
            double* b = m_factors.data() + c * rows;
            const double s = m_tau[j] * (b[j] + dot(a + j + 1, b + j + 1, rows - j - 1));
            b[j] -= s;
            subtractScaled(s, a + j + 1, b + j + 1, rows - j - 1);
        }
    }
    m_factorised = true;
    return {};
}
