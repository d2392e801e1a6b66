#ifndef TOLMARA_TESTSPECTRA_H
#define TOLMARA_TESTSPECTRA_H

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

/** Axes and spectra for the baseline tests, the same on every run. */
class TestSpectra
{
public:
    /** @p count values from @p first to @p last in equal steps. */
    static std::vector<double> uniformAxis(std::size_t count, double first, double last)
    {
        std::vector<double> axis(count);
        for (std::size_t i = 0; i < count; ++i)
            axis[i] = count == 1 ? first
                                 : first + (last - first) * static_cast<double>(i) /
                                               static_cast<double>(count - 1);
        return axis;
    }

    /**
     * @p count rising values from @p first to @p last, crowded towards @p first (steps
     * growing as the square) and jittered, as an instrument's uneven axis.
     */
    static std::vector<double> unevenAxis(std::size_t count, double first, double last)
    {
        if (count < 2)
            return std::vector<double>(count, first);
        std::vector<double> axis(count);
        std::mt19937 random(17);
        std::uniform_real_distribution<double> jitter(-0.2, 0.2);
        for (std::size_t i = 0; i < count; ++i) {
            const double u =
                (static_cast<double>(i) + (i == 0 || i + 1 == count ? 0 : jitter(random))) /
                static_cast<double>(count - 1);
            axis[i] = first + (last - first) * u * u;
        }
        return axis;
    }

    /**
     * A spectrum on @p axis: a sloping, curved background, two Gaussian bands above it
     * and a little noise from @p seed.
     */
    static std::vector<double> spectrum(const std::vector<double>& axis, unsigned seed)
    {
        std::mt19937 random(seed);
        std::normal_distribution<double> noise(0, 0.01);
        const double low = axis.front();
        const double span = axis.back() - axis.front();
        std::vector<double> values(axis.size());
        for (std::size_t i = 0; i < axis.size(); ++i) {
            const double u = span != 0 ? (axis[i] - low) / span : 0;
            values[i] = 0.3 + 0.5 * u - 0.4 * u * u +
                        2.0 * std::exp(-std::pow((u - 0.3) / 0.03, 2)) +
                        1.2 * std::exp(-std::pow((u - 0.7) / 0.05, 2)) + noise(random);
        }
        return values;
    }

    /** The largest magnitude of @p values, NaN passed over. */
    static double largest(const std::vector<double>& values)
    {
        double largest = 0;
        for (double value : values) {
            if (!std::isnan(value))
                largest = std::fmax(largest, std::fabs(value));
        }
        return largest;
    }
};

#endif
