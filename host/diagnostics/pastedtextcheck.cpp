#include "pastedtextcheck.h"

#include "datafilter.h"
#include "datagrid.h"
#include "filterdescription.h"
#include "filterprobe.h"

#include <cmath>

namespace {

bool same(double a, double b)
{
    return a == b ? std::signbit(a) == std::signbit(b) : (std::isnan(a) && std::isnan(b));
}

// Whether @p list starts with @p prefix and holds @p extra more values.
bool startsWith(const QVector<double>& list, const QVector<double>& prefix, int extra)
{
    if (list.size() != prefix.size() + extra)
        return false;
    for (int i = 0; i < prefix.size(); ++i) {
        if (!same(list[i], prefix[i]))
            return false;
    }
    return true;
}

class Reader
{
public:
    Reader(const DataFilter& kind, const FilterRecord& record,
           const FilterDescription::Averaging& averaging)
        : m_kind(kind),
          // Every number read is kept, in order.
          m_record(FilterProbe::with(record, averaging.everyNumber)),
          m_element(averaging.numbersElement)
    {
    }

    QVector<double> read(const QString& text) const
    {
        return FilterProbe::apply(m_kind, m_record.withChild(m_element, text), DataGrid()).values();
    }

private:
    const DataFilter& m_kind;
    FilterRecord m_record;
    QString m_element;
};

} // namespace

PastedTextCheck PastedTextCheck::of(const DataFilter& kind, const FilterRecord& record,
                                    const QString& text)
{
    PastedTextCheck check;
    const FilterDescription* description = FilterDescription::of(&kind);
    if (!description || description->averaging().numbersElement.isEmpty())
        return check;
    const Reader reader(kind, record, description->averaging());
    check.numbers = reader.read(text);
    const QVector<double>& numbers = check.numbers;
    const QString end = QStringLiteral(" 1");

    // Reading went through to the end exactly when one more number after a blank is read.
    const QVector<double> extended = reader.read(text + end);
    if (startsWith(extended, numbers, 1))
        return check;
    check.stoppedEarly = true;

    // Every prefix that reaches past the last number read starts with all the numbers;
    // shorter ones (a number cut short) hardly ever do. The first such prefix ends the
    // last number read, or lies inside it.
    const int size = int(text.size());
    int low = 0;
    if (!numbers.isEmpty()) {
        int bad = 0;
        int good = size;
        while (good - bad > 1) {
            const int middle = bad + (good - bad) / 2;
            if (startsWith(reader.read(text.left(middle)), numbers, 0))
                good = middle;
            else
                bad = middle;
        }
        low = good;
    }
    // The prefixes up to the stop are read to their end; from the stop on, the piece
    // that ends the list is in them and the number after them is not read.
    const auto readToEnd = [&](int length) {
        return startsWith(reader.read(text.left(length) + end), numbers, 1);
    };
    // A number cut short can also be another number ("inf" of "information"), so the
    // first prefix may lie past the stop; the stop is then a few characters back.
    for (int back = 0; back < 64 && low > 0 && !readToEnd(low); ++back)
        --low;
    int high = size;
    if (readToEnd(low)) {
        while (high - low > 1) {
            const int middle = low + (high - low) / 2;
            if (readToEnd(middle))
                low = middle;
            else
                high = middle;
        }
    }
    while (low < size && text[low].isSpace())
        ++low;
    check.stopPosition = low;
    return check;
}
