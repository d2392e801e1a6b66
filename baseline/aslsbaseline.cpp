#include "aslsbaseline.h"

#include "baselinesettings.h"

#include <cmath>
#include <limits>

namespace {

bool usable(const double* values, const unsigned char* selected, std::size_t i)
{
    return (selected == nullptr || selected[i] != 0) && !std::isnan(values[i]);
}

} // namespace

std::string AslsBaseline::fit(double lam, double p, int iterations, const double* values,
                              const unsigned char* selected, std::size_t count, double* baseline)
{
    BaselineSettings settings;
    settings.method = BaselineMethod::Asls;
    settings.lam = lam;
    settings.p = p;
    settings.iterations = iterations;
    const std::string invalid = settings.check();
    if (!invalid.empty())
        return invalid;

    m_weights.resize(count);
    std::size_t usableCount = 0;
    for (std::size_t i = 0; i < count; ++i) {
        m_weights[i] = usable(values, selected, i) ? 1 : 0;
        usableCount += usable(values, selected, i) ? 1 : 0;
    }
    if (count == 1 && usableCount == 0)
        return "asymmetric least squares needs the one point of the spectrum to fit, which is "
               "NaN or not selected";
    if (count >= 2 && usableCount < 2)
        return "asymmetric least squares needs at least 2 points to fit (fewer leave a "
               "straight line under them free), the spectrum has " +
               std::to_string(usableCount) + " (selected and not NaN)";
    if (count < 3) {
        // No second differences: b = z minimises the sum of weighted squares.
        for (std::size_t i = 0; i < count; ++i)
            baseline[i] = values[i];
        return {};
    }

    m_rhs.resize(count);
    m_inverseDiagonal.resize(count);
    m_lower1.resize(count);
    m_lower2.resize(count);
    m_secondDifferences.resize(count - 2);
    const std::size_t n = count;
    double* b = baseline;
    double* y = m_rhs.data();
    for (int iteration = 0; iteration < iterations; ++iteration) {
        const double* w = m_weights.data();
        for (std::size_t i = 0; i < n; ++i)
            b[i] = w[i] != 0 ? w[i] * values[i] : 0;
        factorise(lam, n, b);
        substituteBack(b, n);
        // One step of refinement: the residual W z - A b, with the second differences of
        // b free of rounding, solved for the correction. The factorisation alone loses
        // about lam / (smallest weight) times the rounding of b in the smooth part of b
        // that only the weights fix; the step wins those digits back.
        residual(lam, values, b, y, n);
        solve(y, n);
        for (std::size_t i = 0; i < n; ++i)
            b[i] += y[i];

        if (iteration + 1 < iterations) {
            for (std::size_t i = 0; i < n; ++i) {
                if (m_weights[i] != 0)
                    m_weights[i] = values[i] > b[i] ? p : 1 - p;
            }
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (std::isnan(values[i]))
            b[i] = std::numeric_limits<double>::quiet_NaN();
    }
    return {};
}

// lam D^T D: its diagonal lam times 1, 5, 6, ..., 6, 5, 1 (1, 4, 1 for n = 3), its first
// sub-diagonal lam times -2, -4, ..., -4, -2, its second sub-diagonal lam.
double AslsBaseline::penaltyDiagonal(double lam, std::size_t i, std::size_t n)
{
    const int terms = (i + 3 <= n ? 1 : 0) + (i >= 1 && i + 2 <= n ? 4 : 0) + (i >= 2 ? 1 : 0);
    return lam * terms;
}

double AslsBaseline::penaltySubDiagonal(double lam, std::size_t i, std::size_t n)
{
    const int terms = (i + 3 <= n ? 1 : 0) + (i >= 1 ? 1 : 0);
    return -2 * lam * terms;
}

void AslsBaseline::factorise(double lam, std::size_t n, double* x)
{
    // A = L D L^T with L[i][i-1] = l1[i], L[i][i-2] = l2[i]:
    //   l2[i] d[i-2] = A[i][i-2] = lam,
    //   l1[i] d[i-1] = A[i][i-1] - l2[i] l1[i-1] d[i-2] = A[i][i-1] - lam l1[i-1],
    //   d[i] = A[i][i] - l1[i]^2 d[i-1] - l2[i]^2 d[i-2].
    const double* w = m_weights.data();
    double* inverse = m_inverseDiagonal.data();
    double* l1 = m_lower1.data();
    double* l2 = m_lower2.data();
    inverse[0] = 1 / (w[0] + penaltyDiagonal(lam, 0, n));
    l1[0] = 0;
    l2[0] = 0;
    l2[1] = 0;
    const double a10 = penaltySubDiagonal(lam, 0, n);
    l1[1] = a10 * inverse[0];
    inverse[1] = 1 / (w[1] + penaltyDiagonal(lam, 1, n) - l1[1] * a10);
    x[1] -= l1[1] * x[0];
    for (std::size_t i = 2; i < n; ++i) {
        l2[i] = lam * inverse[i - 2];
        const double e = penaltySubDiagonal(lam, i - 1, n) - lam * l1[i - 1];
        l1[i] = e * inverse[i - 1];
        inverse[i] = 1 / (w[i] + penaltyDiagonal(lam, i, n) - l1[i] * e - l2[i] * lam);
        x[i] -= l1[i] * x[i - 1] + l2[i] * x[i - 2];
    }
}

void AslsBaseline::solve(double* x, std::size_t n) const
{
    const double* l1 = m_lower1.data();
    const double* l2 = m_lower2.data();
    x[1] -= l1[1] * x[0];
    for (std::size_t i = 2; i < n; ++i)
        x[i] -= l1[i] * x[i - 1] + l2[i] * x[i - 2];
    substituteBack(x, n);
}

void AslsBaseline::substituteBack(double* x, std::size_t n) const
{
    const double* inverse = m_inverseDiagonal.data();
    const double* l1 = m_lower1.data();
    const double* l2 = m_lower2.data();
    x[n - 1] *= inverse[n - 1];
    x[n - 2] = x[n - 2] * inverse[n - 2] - l1[n - 1] * x[n - 1];
    for (std::size_t i = n - 2; i-- > 0;)
        x[i] = x[i] * inverse[i] - l1[i + 1] * x[i + 1] - l2[i + 2] * x[i + 2];
}

void AslsBaseline::residual(double lam, const double* values, const double* b, double* r,
                            std::size_t n)
{
    // s[k] = b[k] - 2 b[k+1] + b[k+2], the large terms cancelling: summed with their
    // rounding errors (Knuth's two-sum), so that s is right to its own last digit.
    double* s = m_secondDifferences.data();
    for (std::size_t k = 0; k + 2 < n; ++k) {
        const double outer = b[k] + b[k + 2];
        const double outerPart = outer - b[k];
        const double outerError = (b[k] - (outer - outerPart)) + (b[k + 2] - outerPart);
        const double middle = -2 * b[k + 1];
        const double sum = outer + middle;
        const double sumPart = sum - outer;
        const double sumError = (outer - (sum - sumPart)) + (middle - sumPart);
        s[k] = sum + (outerError + sumError);
    }
    // r = W (z - b) - lam D^T s.
    const double* w = m_weights.data();
    for (std::size_t i = 0; i < n; ++i) {
        double penalty = 0;
        if (i + 2 < n)
            penalty += s[i];
        if (i >= 1 && i + 1 < n)
            penalty -= 2 * s[i - 1];
        if (i >= 2)
            penalty += s[i - 2];
        r[i] = (w[i] != 0 ? w[i] * (values[i] - b[i]) : 0) - lam * penalty;
    }
}
