// Arbitrary bytes read as a document whose first element is a filter's record, then the
// filter applied to a small grid, catching mu::ParserError as the host does. Checked:
// a read that meets no XML error ends on the element's end tag; saving the filter and
// reading the record into a new filter gives a filter with the same settings (nothing
// is lost on the way); and both filters give the same outcome when applied.

#include "fuzzsupport.h"
#include "rangevariablefilter.h"
#include "rangevariablefilterinspector.h"
#include "testgrids.h"

#include <QByteArray>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <muParser.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QXmlStreamReader reader(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!toFirstElement(reader))
        return 0;
    const QString tag = reader.qualifiedName().toString();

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
