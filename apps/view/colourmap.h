#ifndef TOLMARA_COLOURMAP_H
#define TOLMARA_COLOURMAP_H

#include <QColor>
#include <QRgb>

/**
 * The viridis colour map: perceptually uniform, readable in grey and by most colour
 * blind readers, from dark violet (0) through teal to yellow (1).
 */
class ColourMap
{
public:
    /** The colour at @p t in [0, 1] (clamped); NaN gives nanColour(). */
    static QRgb viridis(double t);
    /** The colour of points without a number: a neutral grey viridis never reaches. */
    static QRgb nanColour();
};

#endif
