#ifndef TOLMARA_VIEWERSESSION_H
#define TOLMARA_VIEWERSESSION_H

#include "chainrun.h"
#include "datagrid.h"
#include "filterchain.h"
#include "filterrecord.h"
#include "filterwarnings.h"
#include "gridfile.h"
#include "slicepreview.h"
#include "variablemap.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUndoStack>
#include <QVector>

#include <functional>

class ChainDocument;
class DataFilterFactory;

/**
 * What the viewer works on, without its widgets: the grid file and the filter chain's
 * document with their reading options, the chain and its undo stack, the selected
 * filter, the variables and warnings of the last apply, and the grid and the variables
 * the selected filter sees through the chain before it.
 *
 * Every edit of the chain is a pair of the chain's documents with the filter selected
 * with each (ChainEdit), pushed onto the undo stack; undo and redo load the document
 * again and say so through chainRestored().
 *
 * A window that shows a filter's settings form hands over what was typed into it
 * (setFormValuesTaker()) whenever the session reads the chain, and deletes the form on
 * filtersAboutToBeReplaced(): the form points into its filter.
 */
class ViewerSession : public QObject
{
    Q_OBJECT
public:
    /** How opening or saving a file went: an empty error on success. */
    struct FileResult
    {
        /** Names the file and says what is wrong. */
        QString error;
        /** The layout a grid file was read in. */
        GridFile::Layout layout = GridFile::Layout::Auto;

        bool ok() const { return error.isEmpty(); }
    };

    explicit ViewerSession(QObject* parent = nullptr);
    ~ViewerSession() override;

    /** Makes a filter kind known; false when it is null or known already. */
    bool addFactory(DataFilterFactory* factory);
    /**
     * How grid files are read (the runner's reader options: layout, columns, lines to
     * skip, decimal separator, axes of a bare matrix, NetCDF variable and x dimension);
     * by default the layout is decided per file.
     */
    void setGridOptions(const GridFile::Options& options) { m_gridOptions = options; }
    const GridFile::Options& gridOptions() const { return m_gridOptions; }
    /** Fixes the layout grid files are read in; by default it is decided per file. */
    void setGridLayout(GridFile::Layout layout) { m_gridOptions.layout = layout; }
    GridFile::Layout gridLayout() const { return m_gridOptions.layout; }
    /** The decimal separator of text grid files, '.' (the default) or ','. */
    void setGridDecimal(char decimal) { m_gridOptions.decimal = decimal; }
    /** Called before the chain is read: a shown form hands its values to its filter. */
    void setFormValuesTaker(std::function<void()> take) { m_takeFormValues = std::move(take); }

    /**
     * Reads a grid file. On success the warnings of the old grid go, and with an empty
     * chain its variables too; on failure the grid stays. The chain is not applied.
     */
    FileResult openGrid(const QString& fileName);
    /**
     * Reads a filter-chain document: on success it replaces the chain, the undo stack,
     * the variables and the warnings, and no filter is selected; on failure everything
     * stays.
     */
    FileResult openChain(const QString& fileName);
    /** Writes the chain's document (SafeSave); it becomes the saved document. */
    FileResult saveChain(const QString& fileName);

    /** Appends a new filter made by @p factory, named so no other filter has its name. */
    void addFilter(DataFilterFactory* factory);
    void removeFilter(int index);
    /** Moves the filter at @p from to the place @p to. */
    void moveFilter(int from, int to);
    /** Puts a copy of the filter at @p index after it, with a name of its own. */
    void duplicateFilter(int index);
    /**
     * Records what the chain holds that the last edit did not as one edit of the
     * selected filter; edits of the same @p field one after the other merge into one
     * undo step (-1: merges with nothing). True when there was something to record.
     */
    bool recordEdit(int field = -1);
    /**
     * Puts the chain in the state of @p document with the filter @p selected; undo and
     * redo come here.
     */
    void restoreChain(const QByteArray& document, int selected);

    /**
     * Selects the filter at @p index (-1, or a place outside the chain: none) and works
     * out what it sees (enterFilter()), true when that was worked out anew. Record
     * pending edits first (recordEdit()).
     */
    bool select(int index);
    int selected() const { return m_selected; }
    /**
     * Works out, unless it is known, the grid and the variables the filter at @p index
     * sees through the chain before it. The chain runs only where a transform could
     * change them. True when they were worked out anew.
     */
    bool enterFilter(int index);

    /**
     * Applies the chain to the grid in order into a fresh variable table, with the
     * checks that give the warnings. Stops at the first filter that fails and keeps the
     * variables of the filters before it; the text returned then names the filter and
     * says what went wrong, and is empty on success. On the way it notes what the
     * selected filter sees.
     */
    QString apply();

    FilterChain& chain() { return m_chain; }
    const FilterChain& chain() const { return m_chain; }
    const QVector<DataFilterFactory*>& factories() const { return m_factories; }
    const DataGrid& grid() const { return m_grid; }
    QString gridFile() const { return m_gridFile; }
    QString chainFile() const { return m_chainFile; }
    /** The chain's document as the last edit left it. */
    const QByteArray& document() const { return m_document; }
    /** The document last read or saved. */
    const QByteArray& savedDocument() const { return m_savedDocument; }
    /** True when the chain differs from the document last read or saved. */
    bool hasUnsavedChanges();
    QUndoStack& undoStack() { return m_undo; }
    const VariableMap& variables() const { return m_variables; }
    /** The warnings of the last apply, by filter. */
    const FilterWarnings& warnings() const { return m_warnings; }

    /**
     * The grid as it enters the selected filter (the grid read last when none is
     * selected, or when the chain fails before it where a transform would change it).
     */
    const DataGrid& enteringGrid() const { return m_enteringGrid; }
    /** The variables the filters before the selected one define, where it was worked out. */
    const VariableMap& enteringVariables() const { return m_enteringVariables; }
    /** Why the entering grid is the one read, not the one the filter sees; or empty. */
    QString enteringNote() const { return m_enteringNote; }

    /** What the selected filter draws over one slice of the grid it sees, and that slice. */
    struct SliceRequest
    {
        SlicePreview::Along along = SlicePreview::Along::X;
        /** The slice: a y index along x, an x index along y. */
        int index = -1;
        /** The slice's axis values and its z values, as the filter sees them. */
        QVector<double> positions;
        QVector<double> values;
        /** The filter's work on it; empty where it draws nothing. */
        SlicePreview::Task task;
    };
    /**
     * The selected filter's preview (SlicePreview) of the slice through the point
     * (@p xIndex, @p yIndex) of the grid it sees (enteringGrid()), among the variables
     * the filters before it define: the row at @p yIndex where its slices run along x,
     * the column at @p xIndex where they run along y. A shown form's values are taken
     * first. No task where nothing is selected, its kind draws nothing or the point
     * lies outside the grid.
     */
    SliceRequest slicePreview(int xIndex, int yIndex);

Q_SIGNALS:
    /**
     * The chain is about to be read (undo, redo, openChain()), which may delete its
     * filters: forms pointing into them must go. A failed openChain() keeps the filters.
     */
    void filtersAboutToBeReplaced();
    /**
     * Undo or redo loaded the chain again, with the filter @p selected; @p error is set
     * when the document could not be read (not expected: the chain wrote it).
     */
    void chainRestored(int selected, const QString& error);

private:
    void takeFormValues();
    void editChain(const QString& text, const ChainDocument& after, int selected);
    void pushEdit(const QString& text, const QByteArray& after, int selected, bool done, int field);
    // Forgets what the selected filter sees: it is the grid read until worked out.
    void forgetEntering();
    // Takes the grid and the variables the filter at @p index sees from @p outcome, a
    // run that stopped at or before it; the note says why the grid is the one read.
    void takeEntering(int index, const ChainRun::Outcome& outcome);

    FilterChain m_chain;
    QVector<DataFilterFactory*> m_factories;
    GridFile::Options m_gridOptions;
    std::function<void()> m_takeFormValues;
    DataGrid m_grid;
    QString m_gridFile;
    QString m_chainFile;
    QByteArray m_savedDocument;
    QByteArray m_document;
    // The elements of the document last read or saved, for the warnings about
    // attributes a filter did not take.
    QVector<FilterRecord> m_sources;
    QUndoStack m_undo;
    int m_selected = -1;
    VariableMap m_variables;
    FilterWarnings m_warnings;
    // The grid and the variables the selected filter sees, worked out once per apply
    // and per selection (not per edit of the filter's own form); -2: not known.
    int m_enteringIndex = -2;
    DataGrid m_enteringGrid;
    VariableMap m_enteringVariables;
    QString m_enteringNote;
};

#endif
