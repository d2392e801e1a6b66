// Arbitrary text through the pasted-numbers reader, checked against the reading rules:
// every kept number stands in the text, in order, each right after the previous one
// (white space aside), so nothing is taken from past the first piece that is not a
// number; and the reader does not stop before a white-space separated piece that is
// a plain number. The values then become the variable unchanged.

#include "fuzzsupport.h"
#include "rangevariablefilter.h"
#include "rangevariablerecord.h"
#include "recordtext.h"
#include "testfilters.h"
#include "testgrids.h"
#include "variableprinting.h"

#include <QString>

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool startsWithWord(const QString& text, int at, const char* word)
{
    return text.mid(at, int(std::strlen(word))).compare(QLatin1String(word), Qt::CaseInsensitive) ==
           0;
}

// Lengths of the prefixes of text[at...] that are number literals: an optional sign,
// then "nan" or "inf" in any case, or digits with an optional fraction (at least one
// digit in all) and an optional exponent. Each length is paired with its value.
struct Literal
{
    int length;
    double value;
};

double valueOf(const QString& literal)
{
    const std::string bytes = literal.toStdString();
    return std::strtod(bytes.c_str(), nullptr);
}

void literalsAt(const QString& text, int at, QVector<Literal>& found)
{
    found.clear();
    int i = at;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        ++i;
    if (startsWithWord(text, i, "nan") || startsWithWord(text, i, "inf")) {
        found.append({i + 3 - at, valueOf(text.mid(at, i + 3 - at))});
        return;
    }
    int digits = 0;
    auto addIfNumber = [&](int end) {
        if (digits > 0)
            found.append({end - at, valueOf(text.mid(at, end - at))});
    };
    while (i < text.size() && isAsciiDigit(text[i])) {
        ++i;
        ++digits;
        addIfNumber(i);
    }
    if (i < text.size() && text[i] == QLatin1Char('.')) {
        ++i;
        addIfNumber(i);
        while (i < text.size() && isAsciiDigit(text[i])) {
            ++i;
            ++digits;
            addIfNumber(i);
        }
    }
    if (digits == 0 || i >= text.size() ||
        (text[i] != QLatin1Char('e') && text[i] != QLatin1Char('E')))
        return;
    ++i;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        ++i;
    while (i < text.size() && isAsciiDigit(text[i])) {
        ++i;
        addIfNumber(i);
    }
}

bool sameNumber(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

// A piece that reads as a number of its own: the whole piece is a literal whose value
// a double holds (no overflow to infinity, no underflow of a non-zero number to zero).
bool isPlainNumber(const QString& piece)
{
    QVector<Literal> found;
    literalsAt(piece, 0, found);
    if (found.isEmpty() || found.last().length != piece.size())
        return false;
    const std::string bytes = piece.toStdString();
    errno = 0;
    const double value = std::strtod(bytes.c_str(), nullptr);
    if (std::isinf(value))
        return piece.contains(QLatin1String("inf"), Qt::CaseInsensitive);
    return !(errno == ERANGE && value == 0);
}

bool bitwiseEqual(const QVector<double>& a, const QVector<double>& b)
{
    return a.size() == b.size() &&
           (a.isEmpty() ||
            std::memcmp(a.constData(), b.constData(), sizeof(double) * std::size_t(a.size())) == 0);
}

int skipSpace(const QString& text, int at)
{
    while (at < text.size() && text[at].isSpace())
        ++at;
    return at;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString input = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    // The text goes in as a document holds it; the checks go by the text the filter
    // then holds, in which what XML cannot hold is replaced.
    RangeVariableRecord::Settings settings;
    settings.pastedText = input;
    const auto made = TestFilters::make(settings);
    RangeVariableFilter& filter = *made;
    const QString text = TestFilters::recordOf(filter).text;
    if (text != RecordText::storable(input))
        FuzzSupport::fail("the filter holds another text than the one it read", input);
    const QVector<double> values = TestFilters::typedNumbers(filter);

    int at = 0;
    QVector<Literal> found;
    for (int k = 0; k < values.size(); ++k) {
        at = skipSpace(text, at);
        literalsAt(text, at, found);
        int length = 0;
        for (const Literal& literal : found)
            if (sameNumber(literal.value, values[k]))
                length = literal.length;
        if (length == 0)
            FuzzSupport::fail("a kept number is not the next number in the text",
                              QStringLiteral("number %1 (%2) at character %3 of: %4")
                                  .arg(k)
                                  .arg(values[k], 0, 'g', 17)
                                  .arg(at)
                                  .arg(text));
        at += length;
    }
    // Where the list ends, the text must end or go on with something that is not a
    // number; the reader may also stop inside a piece that began like a number ("1e").
    const bool insidePiece = at > 0 && at < text.size() && !text[at].isSpace();
    at = skipSpace(text, at);
    if (!insidePiece && at < text.size()) {
        int end = at;
        while (end < text.size() && !text[end].isSpace())
            ++end;
        const QString piece = text.mid(at, end - at);
        if (isPlainNumber(piece))
            FuzzSupport::fail("the reader stopped before a number",
                              QStringLiteral("piece \"%1\" after %2 numbers in: %3")
                                  .arg(piece)
                                  .arg(values.size())
                                  .arg(text));
    }

    // Reading the same text again gives the same numbers.
    TestFilters::read(filter, settings);
    if (!bitwiseEqual(TestFilters::typedNumbers(filter), values))
        FuzzSupport::fail("reading the same text twice gave different numbers", text);

    // The numbers become the variable as they are; the grid plays no part.
    for (qint32 type = 0; type < 3; ++type) {
        RangeVariableRecord::Settings typeOnly;
        typeOnly.type = type;
        TestFilters::read(filter, typeOnly);
        const auto result = FuzzSupport::applyAndCheck(filter, TestGrids::shape(type), false);
        if (!result)
            FuzzSupport::fail("typed values raised a parser error");
        const double first = values.isEmpty() ? 0.0 : values.first();
        const bool same = type == RangeVariableFilter::SingleValue
                              ? bitwiseEqual(result->values(), {first})
                              : bitwiseEqual(result->values(), values);
        if (!same)
            FuzzSupport::fail("the variable differs from the typed numbers",
                              VariablePrinting::describe(*result));
    }
    return 0;
}
