#include "baselinefitter.h"

BaselineFitter::BaselineFitter(const BaselineSettings& settings)
    : m_settings(settings), m_settingsError(settings.check())
{
}

std::string BaselineFitter::fit(const double* coordinates, const double* values,
                                const unsigned char* selected, std::size_t count, double* baseline)
{
    if (!m_settingsError.empty())
        return m_settingsError;
    switch (m_settings.method) {
    case BaselineMethod::Poly:
        return m_polynomial.fit(m_settings.degree, coordinates, values, selected, count, baseline);
    case BaselineMethod::Rubberband:
        return m_rubberband.fit(coordinates, values, selected, count, baseline);
    case BaselineMethod::Asls:
        return m_asls.fit(m_settings.lam, m_settings.p, m_settings.iterations, values, selected,
                          count, baseline);
    }
    return m_settingsError;
}
