#include "layoutchooser.h"

#include "blocklinereader.h"

#include <QStringList>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace {

// Gives back the pages of a mapped text from the one that holds @p from up to the one
// that holds @p upTo (that one not): read once, they would only swell the resident set,
// and they come back from the page cache where they are read again.
void giveBackPages(const char* from, const char* upTo)
{
    static const auto page = std::uintptr_t(std::max<long>(4096, ::sysconf(_SC_PAGESIZE))) - 1;
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(from) & ~page;
    const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(upTo) & ~page;
    if (last > first)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

} // namespace

LayoutChooser::LayoutChooser(const GridFile::Options& options, qint64 sizeHint)
    : m_options(options), m_sizeHint(sizeHint), m_chosen(options.layout)
{
}

void LayoutChooser::addSample(const char* begin, const char* end, qint64 lineNumber, bool inPlace)
{
    QByteArrayView text(begin, end - begin);
    if (!inPlace) {
        m_copies.append(QByteArray(begin, end - begin));
        text = QByteArrayView(m_copies.last());
    }
    const bool under = m_bytes < sampleBytes;
    m_bytes += text.size();
    m_sample.append(SampleLine{text, lineNumber, inPlace});
    m_full = m_sample.size() >= sampleLines;
    // Looked at once, on the line that passes sampleBytes: a first line of megabytes is
    // not split again for every line after it.
    if (!m_full && under && m_bytes >= sampleBytes) {
        QString why;
        bool settled = false;
        GridFile::guessLayout(sampleTexts(), m_options, &why, nullptr, &settled);
        m_full = settled;
    }
}

QList<QByteArrayView> LayoutChooser::sampleTexts() const
{
    QList<QByteArrayView> texts;
    texts.reserve(m_sample.size());
    for (const SampleLine& line : m_sample)
        texts.append(line.text);
    return texts;
}

void LayoutChooser::letGo()
{
    const bool copiedMuch = !m_copies.isEmpty() && m_bytes >= BlockLineReader::blockSize;
    m_sample.clear();
    m_sample.squeeze();
    m_firstNumbers.clear();
    m_copies.clear();
    m_copies.squeeze();
    m_bytes = 0;
#ifdef __GLIBC__
    // Copies of long lines freed on the heap would stay resident while z fills.
    if (copiedMuch)
        ::malloc_trim(0);
#endif
}

std::unique_ptr<TextGridReader> LayoutChooser::readSample(GridFile::Layout layout, bool atEnd,
                                                          TextGridReader::Fault* failure) const
{
    GridFile::Options options = m_options;
    options.layout = layout;
    auto reader = std::make_unique<TextGridReader>(options, m_sizeHint);
    reader->takeFirstNumbers(m_firstNumbers);
    // The pages of lines read in place go back a block at a time behind the reader.
    const char* given = nullptr;
    for (const SampleLine& line : m_sample) {
        const char* begin = line.text.data();
        const char* end = begin + line.text.size();
        if (!reader->addLine(begin, end, line.number)) {
            *failure = reader->fault();
            return nullptr;
        }
        if (!line.inPlace)
            continue;
        if (!given)
            given = begin;
        if (end - given >= BlockLineReader::blockSize) {
            giveBackPages(given, end);
            given = end;
        }
    }
    if (atEnd && !reader->finish()) {
        *failure = reader->fault();
        return nullptr;
    }
    return reader;
}

void LayoutChooser::guess(bool* certain) const
{
    if (m_guessed)
        return;
    m_guess =
        GridFile::guessLayout(sampleTexts(), m_options, &m_why, certain, nullptr, &m_firstNumbers);
    m_guessed = true;
}

// A layout given by name that fails where the first lines look like another.
void LayoutChooser::addHint(TextGridReader::Fault& fault) const
{
    if (m_options.layout == GridFile::Layout::Auto)
        return;
    guess(nullptr);
    if (m_guess != m_options.layout)
        fault.what +=
            QStringLiteral(" (read as %1; the first lines look like the %2 layout, as "
                           "%3: try --layout %2 or auto)")
                .arg(GridFile::layoutName(m_options.layout), GridFile::layoutName(m_guess), m_why);
}

std::unique_ptr<TextGridReader> LayoutChooser::choose(bool atEnd)
{
    const bool byName = m_options.layout != GridFile::Layout::Auto;
    // A layout given by name needs the guess only for the hint of a fault: where the
    // sample lies in a mapped file it stays there, to be looked at if one comes.
    const bool inPlace = std::all_of(m_sample.cbegin(), m_sample.cend(),
                                     [](const SampleLine& line) { return line.inPlace; });
    bool certain = true;
    if (!byName || !inPlace)
        guess(&certain);
    m_chosen = byName ? m_options.layout : m_guess;

    TextGridReader::Fault failure;
    std::unique_ptr<TextGridReader> reader = readSample(m_chosen, atEnd, &failure);
    if (!reader) {
        m_fault = failure;
        if (byName) {
            addHint(m_fault);
        } else if (!certain && !m_sample.isEmpty()) {
            refuseUndecided(failure, atEnd);
        } else if (!m_sample.isEmpty()) {
            m_fault.what += QStringLiteral(" (read as %1, because %2)")
                                .arg(GridFile::layoutName(m_guess), m_why);
        }
    }
    // What the sample held is in the reader now, or in the fault.
    if (!byName || !inPlace || !reader)
        letGo();
    return reader;
}

void LayoutChooser::refuseUndecided(const TextGridReader::Fault& guessed, bool atEnd)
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
}

TextGridReader::Fault LayoutChooser::explain(TextGridReader::Fault fault) const
{
    if (m_options.layout == GridFile::Layout::Auto)
        fault.what +=
            QStringLiteral(" (read as %1, because %2)").arg(GridFile::layoutName(m_chosen), m_why);
    addHint(fault);
    return fault;
}
