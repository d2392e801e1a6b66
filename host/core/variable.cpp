#include "variable.h"

#include <cstring>

Variable::Variable() : m_values(1, 0.0) {}

Variable::Variable(Kind kind, const QVector<double>& values) : m_kind(kind), m_values(values) {}

Variable::~Variable() = default;

Variable Variable::simpleValue(double value)
{
    return Variable(Single, QVector<double>(1, value));
}

Variable Variable::row(const QVector<double>& values)
{
    return Variable(Row, values);
}

Variable Variable::col(const QVector<double>& values)
{
    return Variable(Col, values);
}

bool Variable::operator==(const Variable& other) const
{
    if (m_kind != other.m_kind || m_values.size() != other.m_values.size())
        return false;
    return m_values.isEmpty() || std::memcmp(m_values.constData(), other.m_values.constData(),
                                             sizeof(double) * size_t(m_values.size())) == 0;
}

const char* Variable::kindName(Kind kind)
{
    switch (kind) {
    case Single:
        return "single";
    case Row:
        return "row";
    case Col:
        return "col";
    }
    return "single";
}
