#include "layoutchooser.h"

#include <QStringList>

LayoutChooser::LayoutChooser(const GridFile::Options& options, qint64 sizeHint)
    : m_options(options), m_sizeHint(sizeHint), m_chosen(options.layout)
{
}

void LayoutChooser::addSample(const char* begin, const char* end, qint64 lineNumber)
{
    m_sample.append(SampleLine{QByteArray(begin, end - begin), lineNumber});
}

std::unique_ptr<TextGridReader> LayoutChooser::readSample(GridFile::Layout layout, bool atEnd,
                                                          TextGridReader::Fault* failure) const
{
    GridFile::Options options = m_options;
    options.layout = layout;
    auto reader = std::make_unique<TextGridReader>(options, m_sizeHint);
    for (const SampleLine& line : m_sample) {
        if (!reader->addLine(line.text.constData(), line.text.constData() + line.text.size(),
                             line.number)) {
            *failure = reader->fault();
            return nullptr;
        }
    }
    if (atEnd && !reader->finish()) {
        *failure = reader->fault();
        return nullptr;
    }
    return reader;
}

// A layout given by name that fails where the first lines look like another.
void LayoutChooser::addHint(TextGridReader::Fault& fault) const
{
    if (m_options.layout != GridFile::Layout::Auto && m_guess != m_options.layout)
        fault.what +=
            QStringLiteral(" (read as %1; the first lines look like the %2 layout, as "
                           "%3: try --layout %2 or auto)")
                .arg(GridFile::layoutName(m_options.layout), GridFile::layoutName(m_guess), m_why);
}

std::unique_ptr<TextGridReader> LayoutChooser::choose(bool atEnd)
{
    QList<QByteArray> texts;
    for (const SampleLine& line : m_sample)
        texts.append(line.text);
    bool certain = true;
    m_guess = GridFile::guessLayout(texts, m_options, &m_why, &certain);
    const bool byName = m_options.layout != GridFile::Layout::Auto;
    m_chosen = byName ? m_options.layout : m_guess;

    TextGridReader::Fault failure;
    std::unique_ptr<TextGridReader> reader = readSample(m_chosen, atEnd, &failure);
    if (reader)
        return reader;
    m_fault = failure;
    if (byName) {
        addHint(m_fault);
        return nullptr;
    }
    if (certain || m_sample.isEmpty()) {
        if (!m_sample.isEmpty())
            m_fault.what += QStringLiteral(" (read as %1, because %2)")
                                .arg(GridFile::layoutName(m_guess), m_why);
        return nullptr;
    }
    return refuseUndecided(failure, atEnd);
}

std::unique_ptr<TextGridReader> LayoutChooser::refuseUndecided(const TextGridReader::Fault& guessed,
                                                               bool atEnd)
{
    const auto attempt = [](GridFile::Layout layout, const TextGridReader::Fault& fault) {
        return fault.line > 0
                   ? QStringLiteral("as %1, line %2: %3")
                         .arg(GridFile::layoutName(layout))
                         .arg(fault.line)
                         .arg(fault.what)
                   : QStringLiteral("as %1: %2").arg(GridFile::layoutName(layout), fault.what);
    };
    QStringList tried{attempt(m_guess, guessed)};
    QStringList reading;
    for (const GridFile::Layout other :
         {GridFile::Layout::Matrix, GridFile::Layout::Columns, GridFile::Layout::Bare}) {
        if (other == m_guess ||
            (other == GridFile::Layout::Columns && !m_options.columns.isEmpty()))
            continue;
        TextGridReader::Fault failure;
        if (readSample(other, atEnd, &failure))
            reading.append(GridFile::layoutName(other));
        else
            tried.append(attempt(other, failure));
    }
    m_fault = TextGridReader::Fault();
    m_fault.what = QStringLiteral("cannot tell the layout from the first lines; tried %1")
                       .arg(tried.join(QStringLiteral("; ")));
    if (!reading.isEmpty()) {
        // Another layout would read them, but with other numbers than the rule's: the
        // reader does not pick one for the user.
        QStringList options;
        for (const QString& name : reading)
            options.append(QStringLiteral("--layout ") + name);
        m_fault.what += QStringLiteral("; they read as %1 instead: give %2 if that is what they "
                                       "are")
                            .arg(reading.join(QStringLiteral(" and as ")),
                                 options.join(QStringLiteral(" or ")));
    }
    return nullptr;
}

TextGridReader::Fault LayoutChooser::explain(TextGridReader::Fault fault) const
{
    if (m_options.layout == GridFile::Layout::Auto)
        fault.what +=
            QStringLiteral(" (read as %1, because %2)").arg(GridFile::layoutName(m_chosen), m_why);
    addHint(fault);
    return fault;
}
