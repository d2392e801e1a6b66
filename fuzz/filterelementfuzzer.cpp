// Arbitrary bytes read as a document whose first element is a filter's record, then the
// filter applied to a small grid, catching mu::ParserError as the host does. An element
// named "transform" is read by a "Transform the data" filter, any other by a "Define a
// variable" filter. Checked:
// a read that meets no XML error ends on the element's end tag; saving the filter and
// reading the record into a new filter gives a filter with the same settings (nothing
// is lost on the way); and both filters give the same outcome when applied.

#include "fuzzsupport.h"
#include "rangevariablefilter.h"
#include "rangevariablefilterinspector.h"
#include "testgrids.h"
#include "transformfilter.h"

#include <QByteArray>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <muParser.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

using Inspector = RangeVariableFilterInspector;

namespace {

bool toFirstElement(QXmlStreamReader& reader)
{
    while (!reader.atEnd())
        if (reader.readNext() == QXmlStreamReader::StartElement)
            return true;
    return false;
}

QString settings(RangeVariableFilter& filter)
{
    QStringList values;
    for (double value : Inspector::pastedValues(filter))
        values << QString::number(value, 'g', 17);
    return QStringLiteral("name [%1] range [%2] expression [%3] type %4 definition %5 "
                          "pasted [%6] values [%7]")
        .arg(Inspector::variableName(filter),
             QString::fromStdString(Inspector::rangeParser(filter).GetExpr()),
             QString::fromStdString(Inspector::valueParser(filter).GetExpr()))
        .arg(Inspector::variableType(filter))
        .arg(Inspector::definitionType(filter))
        .arg(Inspector::pastedText(filter), values.join(QLatin1Char(' ')));
}

// Bit for bit, NaN payloads included: the same filter on the same grid.
bool sameDoubles(const QVector<double>& a, const QVector<double>& b)
{
    return a.size() == b.size() &&
           (a.isEmpty() ||
            std::memcmp(a.constData(), b.constData(), sizeof(double) * size_t(a.size())) == 0);
}

QString transformSettings(const TransformFilter& filter)
{
    return QStringLiteral("formula [%1] range [%2]").arg(filter.formula(), filter.range());
}

// The transformed grid, or nothing after a ParserError, which must carry a message and
// leave the grid as it was.
std::optional<QVector<double>> transformAndCheck(TransformFilter& filter, const DataGrid& grid)
{
    VariableMap variables;
    variables.insert(QStringLiteral("s"), Variable::simpleValue(0.5));
    variables.insert(QStringLiteral("r"), Variable::row(QVector<double>(grid.yCount(), 2.0)));
    variables.insert(QStringLiteral("c"), Variable::col(QVector<double>(grid.xCount(), -1.0)));
    variables.insert(QStringLiteral("w"), Variable::row(QVector<double>(grid.yCount() + 1, 1.0)));
    const QVector<double> before = grid.zValues();
    try {
        const DataGrid result = filter.transformGrid(grid, variables);
        if (result.xValues() != grid.xValues() || result.yValues() != grid.yValues())
            FuzzSupport::fail("the transform changed the axes", transformSettings(filter));
        return result.zValues();
    } catch (const mu::ParserError& error) {
        if (error.GetMsg().empty())
            FuzzSupport::fail("a parser error without a message", transformSettings(filter));
        if (!sameDoubles(before, grid.zValues()))
            FuzzSupport::fail("a failed transform changed the grid", transformSettings(filter));
        return std::nullopt;
    }
}

void checkTransform(QXmlStreamReader& reader, const QString& tag, std::size_t size)
{
    TransformFilter filter;
    try {
        filter.unserializeFromXml(&reader);
    } catch (const mu::ParserError& error) {
        if (error.GetMsg().empty())
            FuzzSupport::fail("a parser error without a message");
        return;
    }
    if (!reader.hasError() && !(reader.isEndElement() && reader.qualifiedName() == tag))
        FuzzSupport::fail("reading did not end on the element's end tag",
                          reader.tokenString() + QLatin1Char(' ') +
                              reader.qualifiedName().toString());

    QByteArray saved;
    {
        QXmlStreamWriter writer(&saved);
        writer.writeStartDocument();
        filter.serializeToXml(&writer, QStringLiteral("transform"));
        writer.writeEndDocument();
    }
    QXmlStreamReader again(saved);
    TransformFilter restored;
    if (!toFirstElement(again))
        FuzzSupport::fail("the saved record has no element", QString::fromUtf8(saved));
    try {
        restored.unserializeFromXml(&again);
    } catch (const mu::ParserError& error) {
        FuzzSupport::fail("the saved record does not load", QString::fromStdString(error.GetMsg()) +
                                                                QLatin1Char('\n') +
                                                                QString::fromUtf8(saved));
    }
    if (again.hasError())
        FuzzSupport::fail("the saved record is not well-formed",
                          again.errorString() + QLatin1Char('\n') + QString::fromUtf8(saved));
    if (transformSettings(restored) != transformSettings(filter))
        FuzzSupport::fail("saving and loading changed the filter",
                          transformSettings(filter) + QStringLiteral("\nbecame\n") +
                              transformSettings(restored));
    QByteArray savedAgain;
    {
        QXmlStreamWriter writer(&savedAgain);
        writer.writeStartDocument();
        restored.serializeToXml(&writer, QStringLiteral("transform"));
        writer.writeEndDocument();
    }
    if (savedAgain != saved)
        FuzzSupport::fail("a second save differs from the first", QString::fromUtf8(saved));

    const DataGrid grid = TestGrids::shape(unsigned(size));
    const auto first = transformAndCheck(filter, grid);
    const auto second = transformAndCheck(restored, grid);
    if (first.has_value() != second.has_value() || (first && !sameDoubles(*first, *second)))
        FuzzSupport::fail("the saved and loaded filter computes something else",
                          transformSettings(filter));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QXmlStreamReader reader(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!toFirstElement(reader))
        return 0;
    const QString tag = reader.qualifiedName().toString();
    if (reader.name() == QLatin1String("transform")) {
        checkTransform(reader, tag, size);
        return 0;
    }

    RangeVariableFilter filter;
    try {
        filter.unserializeFromXml(&reader);
    } catch (const mu::ParserError& error) {
        // An expression the library refuses to take (too long); the host reports it and
        // drops the document.
        if (error.GetMsg().empty())
            FuzzSupport::fail("a parser error without a message");
        return 0;
    }
    if (!reader.hasError() && !(reader.isEndElement() && reader.qualifiedName() == tag))
        FuzzSupport::fail("reading did not end on the element's end tag",
                          reader.tokenString() + QLatin1Char(' ') +
                              reader.qualifiedName().toString());

    QByteArray saved;
    {
        QXmlStreamWriter writer(&saved);
        writer.writeStartDocument();
        filter.serializeToXml(&writer, QStringLiteral("rangevariable"));
        writer.writeEndDocument();
    }
    QXmlStreamReader again(saved);
    RangeVariableFilter restored;
    if (!toFirstElement(again))
        FuzzSupport::fail("the saved record has no element", QString::fromUtf8(saved));
    try {
        restored.unserializeFromXml(&again);
    } catch (const mu::ParserError& error) {
        FuzzSupport::fail("the saved record does not load", QString::fromStdString(error.GetMsg()) +
                                                                QLatin1Char('\n') +
                                                                QString::fromUtf8(saved));
    }
    if (again.hasError())
        FuzzSupport::fail("the saved record is not well-formed",
                          again.errorString() + QLatin1Char('\n') + QString::fromUtf8(saved));
    if (settings(restored) != settings(filter))
        FuzzSupport::fail("saving and loading changed the filter",
                          settings(filter) + QStringLiteral("\nbecame\n") + settings(restored));

    const DataGrid grid = TestGrids::shape(unsigned(size));
    const auto first = FuzzSupport::applyAndCheck(filter, grid, size % 2 != 0);
    const auto second = FuzzSupport::applyAndCheck(restored, grid, size % 2 != 0);
    if (first.has_value() != second.has_value() || (first && *first != *second))
        FuzzSupport::fail("the saved and loaded filter computes something else", settings(filter));
    return 0;
}
