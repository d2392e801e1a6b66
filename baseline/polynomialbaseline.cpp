#include "polynomialbaseline.h"

#include <algorithm>
#include <cmath>
#include <limits>

std::string PolynomialBaseline::fit(int degree, const double* coordinates, const double* values,
                                    const unsigned char* selected, std::size_t count,
                                    double* baseline)
{
    if (degree < 0 || degree > 10)
        return "degree must be a whole number from 0 to 10, is " + std::to_string(degree);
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
        m_used.swap(m_usedNow);
        m_usedCount = usedCount;
        const std::string error = factorise(degree, coordinates, count);
        if (!error.empty())
            return error;
    }

    // The usable values, turned by the reflections Q^T, then R c = (Q^T z)[0, columns).
    const std::size_t rows = m_usedCount;
    m_work.resize(rows);
    std::size_t row = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (m_used[i] != 0)
            m_work[row++] = values[i];
    }
    for (std::size_t j = 0; j < columns; ++j) {
        const double* v = m_factors.data() + j * rows;
        double s = m_work[j];
        for (std::size_t i = j + 1; i < rows; ++i)
            s += v[i] * m_work[i];
        s *= m_tau[j];
        m_work[j] -= s;
        for (std::size_t i = j + 1; i < rows; ++i)
            m_work[i] -= s * v[i];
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

    // T_0 = 1, T_1 = t, T_k+1 = 2 t T_k - T_k-1 at every point.
    m_basis.resize(columns * count);
    for (std::size_t i = 0; i < count; ++i)
        m_basis[i] = 1;
    if (columns > 1) {
        for (std::size_t i = 0; i < count; ++i)
            m_basis[count + i] = (coordinates[i] - middle) * scale;
    }
    for (std::size_t j = 2; j < columns; ++j) {
        const double* t = m_basis.data() + count;
        const double* previous = m_basis.data() + (j - 1) * count;
        const double* beforePrevious = m_basis.data() + (j - 2) * count;
        double* next = m_basis.data() + j * count;
        for (std::size_t i = 0; i < count; ++i)
            next[i] = 2 * t[i] * previous[i] - beforePrevious[i];
    }

    m_factors.resize(columns * rows);
    for (std::size_t j = 0; j < columns; ++j) {
        std::size_t row = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (m_used[i] != 0)
                m_factors[j * rows + row++] = m_basis[j * count + i];
        }
    }

    // Householder QR, column by column: the reflection H = I - tau v v^T with v[j] = 1
    // maps column j below the diagonal to beta e_j.
    m_tau.resize(columns);
    double largestNorm = 0;
    for (std::size_t j = 0; j < columns; ++j) {
        double* a = m_factors.data() + j * rows;
        // The basis lies in [-1, 1] at the usable points, so the squares cannot overflow.
        double squares = 0;
        for (std::size_t i = j; i < rows; ++i)
            squares += a[i] * a[i];
        const double norm = std::sqrt(squares);
        largestNorm = std::max(largestNorm, norm);
        // Coordinates that repeat leave a column dependent on the ones before it.
        if (norm <=
            largestNorm * static_cast<double>(rows) * std::numeric_limits<double>::epsilon())
            return "the spectrum's usable points fix no polynomial of degree " +
                   std::to_string(degree) + ": they have fewer than " + std::to_string(columns) +
                   " distinct coordinates";
        const double alpha = a[j];
        const double beta = alpha > 0 ? -norm : norm;
        const double divisor = alpha - beta;
        for (std::size_t i = j + 1; i < rows; ++i)
            a[i] /= divisor;
        m_tau[j] = (beta - alpha) / beta;
        a[j] = beta;
        for (std::size_t c = j + 1; c < columns; ++c) {
            double* b = m_factors.data() + c * rows;
            double s = b[j];
            for (std::size_t i = j + 1; i < rows; ++i)
                s += a[i] * b[i];
            s *= m_tau[j];
            b[j] -= s;
            for (std::size_t i = j + 1; i < rows; ++i)
                b[i] -= s * a[i];
        }
    }
    m_factorised = true;
    return {};
}
