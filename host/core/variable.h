#ifndef TOLMARA_VARIABLE_H
#define TOLMARA_VARIABLE_H

#include "model.h"
#include "tolmaracore_export.h"

#include <QVector>

/**
 * The value of a named variable: one number, a function of y (one value per y value)
 * or a function of x (one value per x value).
 */
class TOLMARACORE_EXPORT Variable : public Model
{
public:
    enum Kind
    {
        Single,
        Row,
        Col
    };

    Variable();
    Variable(const Variable&) = default;
    Variable& operator=(const Variable&) = default;
    ~Variable() override;

    static Variable simpleValue(double value);
    /** A function of y: one value per y value. */
    static Variable row(const QVector<double>& values);
    /** A function of x: one value per x value. */
    static Variable col(const QVector<double>& values);

    Kind kind() const { return m_kind; }
    /** The values; a single value is a vector of one. */
    const QVector<double>& values() const { return m_values; }

    /** Same kind and bitwise the same values (so NaN equals NaN, 0 differs from -0). */
    bool operator==(const Variable& other) const;
    bool operator!=(const Variable& other) const { return !(*this == other); }

    static const char* kindName(Kind kind);

private:
    Variable(Kind kind, const QVector<double>& values);

    Kind m_kind = Single;
    QVector<double> m_values;
};

#endif
