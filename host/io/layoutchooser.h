#ifndef TOLMARA_LAYOUTCHOOSER_H
#define TOLMARA_LAYOUTCHOOSER_H

#include "gridfile.h"
#include "textgridreader.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <memory>

/**
 * Chooses the layout of a text grid from its first data lines (the sample), as
 * GridFile::guessLayout() says, and hands over a reader of that layout that has read
 * them.
 *
 * Where the rule is certain (a header, a corner cell, a layout given by name) the
 * sample is read in that layout. Where it is not (numbers only), the guessed layout
 * must read the sample: when it does not, the others are tried only to say which of
 * them would, and the text is refused with every layout tried, since taking one of
 * them would read different numbers without a word.
 */
class TOLMARAIO_EXPORT LayoutChooser
{
public:
    /** Data lines looked at before the layout is chosen; they are read again in it. */
    static constexpr int sampleLines = 8;
    /**
     * The text of the sample, beyond which it ends early where the lines so far settle
     * the layout (GridFile::guessLayout()): a grid of a few long rows is not held eight
     * lines deep. Where they do not, the sample takes its eight lines.
     */
    static constexpr qint64 sampleBytes = qint64(4) << 20;

    LayoutChooser(const GridFile::Options& options, qint64 sizeHint);

    /**
     * Adds one data line (not blank, not only a comment) to the sample. With @p inPlace
     * its bytes stay where they are (a mapped file) until choose() is done with them;
     * otherwise they are copied. The pages of a mapped file's sample are given back as
     * the sample is read.
     */
    void addSample(const char* begin, const char* end, qint64 lineNumber, bool inPlace);
    bool sampleFull() const { return m_full; }
    bool sampleEmpty() const { return m_sample.isEmpty(); }

    /**
     * Chooses the layout and returns a reader that has read the sample; with @p atEnd
     * the sample is the whole text, and the reader has finished it. Null, with fault()
     * set, when the sample does not read. The sample is let go of either way.
     */
    std::unique_ptr<TextGridReader> choose(bool atEnd);
    /** Why choose() returned null: the fault with its notes. */
    const TextGridReader::Fault& fault() const { return m_fault; }

    /** The layout chosen (the one given, until choose()). */
    GridFile::Layout chosen() const { return m_chosen; }
    /**
     * @p fault of the reader of the chosen layout, later in the text, with the notes
     * that say how the layout was chosen.
     */
    TextGridReader::Fault explain(TextGridReader::Fault fault) const;

private:
    struct SampleLine
    {
        QByteArrayView text;
        qint64 number;
        bool inPlace;
    };

    std::unique_ptr<TextGridReader> readSample(GridFile::Layout layout, bool atEnd,
                                               TextGridReader::Fault* failure) const;
    void guess(bool* certain) const;
    void addHint(TextGridReader::Fault& fault) const;
    void refuseUndecided(const TextGridReader::Fault& guessed, bool atEnd);
    QList<QByteArrayView> sampleTexts() const;
    void letGo();

    GridFile::Options m_options;
    qint64 m_sizeHint;
    QList<SampleLine> m_sample;
    QList<QByteArray> m_copies; ///< the bytes of the lines not in place
    qint64 m_bytes = 0;
    bool m_full = false;
    GridFile::Layout m_chosen;
    // The guess, made once: by choose(), or for a layout given by name, when a fault
    // needs its hint.
    mutable bool m_guessed = false;
    mutable GridFile::Layout m_guess = GridFile::Layout::Auto;
    mutable QString m_why;
    mutable QVector<double> m_firstNumbers; ///< the guess's, for the readers of the sample
    TextGridReader::Fault m_fault;
};

#endif
