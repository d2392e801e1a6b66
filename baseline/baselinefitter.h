#ifndef TOLMARA_BASELINEFITTER_H
#define TOLMARA_BASELINEFITTER_H

#include "aslsbaseline.h"
#include "baselinesettings.h"
#include "polynomialbaseline.h"
#include "rubberbandbaseline.h"

#include <cstddef>
#include <string>

/**
 * Fits the baselines of a grid's spectra one after the other by one method: the filter
 * hands it each spectrum (slice) in turn and takes back its baseline, to subtract or to
 * keep. The buffers of the method are kept from spectrum to spectrum, so that fitting
 * spectra of one size allocates nothing after the first; one fitter serves one caller at
 * a time.
 */
class BaselineFitter
{
public:
    /** A fitter by @p settings; settings that check() refuses make every fit() fail. */
    explicit BaselineFitter(const BaselineSettings& settings);

    const BaselineSettings& settings() const { return m_settings; }

    /**
     * Fits the baseline of one spectrum of @p count points: @p coordinates (its axis
     * values, in the grid's order), @p values (z), @p selected (not 0 where the fit may
     * use the point; null for every point). Points whose value is NaN are left out of the
     * fit whatever @p selected says. Writes the baseline at every point to @p baseline,
     * NaN where the value is NaN, at unselected points the fitted curve's value there.
     * @p baseline must not overlap the inputs.
     *
     * Returns an empty text on success, otherwise why this spectrum has no baseline
     * (the caller names the spectrum), and then leaves @p baseline as it was.
     */
    [[nodiscard]] std::string fit(const double* coordinates, const double* values,
                                  const unsigned char* selected, std::size_t count,
                                  double* baseline);

private:
    BaselineSettings m_settings;
    std::string m_settingsError;
    PolynomialBaseline m_polynomial;
    RubberbandBaseline m_rubberband;
    AslsBaseline m_asls;
};

#endif
