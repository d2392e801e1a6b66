#ifndef TOLMARA_DRAWNRANGE_H
#define TOLMARA_DRAWNRANGE_H

#include <QString>

/**
 * A range drawn on the heat map: a band along x (x from x0 to x1), a band along y, or a
 * rectangle (both), and the range expression that selects it, "x >= 600 and x <= 640",
 * with "and y >= 2 and y <= 5" for a rectangle. fromExpression() reads such an expression
 * back, so the range text and the drawn shape stay in step.
 */
class DrawnRange
{
public:
    enum class Shape
    {
        None,
        BandX,
        BandY,
        Rectangle
    };

    Shape shape = Shape::None;
    double x0 = 0;
    double x1 = 0;
    double y0 = 0;
    double y1 = 0;

    bool isNull() const { return shape == Shape::None; }
    bool hasX() const { return shape == Shape::BandX || shape == Shape::Rectangle; }
    bool hasY() const { return shape == Shape::BandY || shape == Shape::Rectangle; }
    bool operator==(const DrawnRange& other) const;

    /** The range expression; empty for no shape. */
    QString expression() const;
    /** The shape @p expression selects, when it has exactly the form expression() writes. */
    static DrawnRange fromExpression(const QString& expression);
    /**
     * @p value rounded to the decimal digits that @p resolution (the axis's value per
     * pixel) tells apart: 600.2871 at 0.5 per pixel is 600.3.
     */
    static double rounded(double value, double resolution);
};

#endif
