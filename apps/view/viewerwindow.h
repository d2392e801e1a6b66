#ifndef TOLMARA_VIEWERWINDOW_H
#define TOLMARA_VIEWERWINDOW_H

#include "datagrid.h"
#include "drawnrange.h"
#include "filterchain.h"
#include "filterwarnings.h"
#include "gridfile.h"
#include "plotwidget.h"
#include "selectioncount.h"
#include "slicepreview.h"
#include "variablemap.h"
#include "viewersession.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUndoStack>

class DataFilter;
class DataFilterFactory;
class HeatMapWidget;
class ParserWidget;
class QAction;
class QLabel;
class QListWidget;
class QMenu;
class SelectionCounter;
class SlicePreviewer;
class QTableWidget;
class QTimer;
class QVBoxLayout;

/**
 * The viewer's main window: a data grid, a filter chain and the variables that applying
 * the chain defines. It lists the chain, shows the selected filter's settings form,
 * shows the grid as it enters the selected filter (after the transforms before it) as a
 * heat map with the points the filter's range selects,
 * applies the chain, shows the variable table and plots variables, and saves the
 * chain's document. While the form of a filter whose kind shows its work on a slice
 * (SlicePreview) is open, the plot shows the slice under the heat map's cursor with the
 * filter's curves over it (a fitted baseline), worked out off the UI thread as the
 * cursor moves and the form changes; closing the form brings back what the plot showed.
 *
 * The chain can be edited (filters added, removed, moved, duplicated; forms typed
 * into), and every edit can be undone and redone: each is a pair of the chain's
 * documents (ChainEdit). What the window shows is held by its ViewerSession; the
 * window is the widgets around it.
 *
 * Errors (a file that cannot be read, an expression that fails while applying) are
 * shown in the window and name the file or the filter; the window keeps working.
 */
class ViewerWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit ViewerWindow(QWidget* parent = nullptr);
    ~ViewerWindow() override;

    /** Makes a filter kind known: for reading documents and for adding filters. */
    void addFactory(DataFilterFactory* factory);
    /** How grid files are read: the runner's reader options (ViewerSession). */
    void setGridOptions(const GridFile::Options& options) { m_session.setGridOptions(options); }
    /** Fixes the layout grid files are read in; by default it is decided per file. */
    void setGridLayout(GridFile::Layout layout) { m_session.setGridLayout(layout); }
    /** The decimal separator of text grid files, '.' (the default) or ','. */
    void setGridDecimal(char decimal) { m_session.setGridDecimal(decimal); }

    /**
     * Reads a grid file and, when the chain has filters, applies the chain to it, so no
     * result of the earlier grid stays on screen. On failure shows why and keeps the
     * grid it had.
     */
    bool openGrid(const QString& fileName);
    /**
     * Reads a grid file with the reader options @p options, which later grid files are
     * read with too (File > Import...); as openGrid() otherwise.
     */
    bool importGrid(const QString& fileName, const GridFile::Options& options);
    /** Reads a filter-chain document; on failure shows why and keeps the chain. */
    bool openChain(const QString& fileName);
    /**
     * Reads the grid @p gridFile and the document @p chainFile (either may be empty) and,
     * when both are read, applies the chain, as the command line's GRID and DOC ask.
     * True when everything given was read (and applied).
     */
    bool openFiles(const QString& gridFile, const QString& chainFile);
    /** Writes the chain's document; on failure shows why. */
    bool saveChain(const QString& fileName);
    /** Appends a new filter made by @p factory, named so no other filter has its name. */
    void addFilter(DataFilterFactory* factory);
    /** Removes the filter at @p index. */
    void removeFilter(int index);
    /** Moves the filter at @p from to the place @p to. */
    void moveFilter(int from, int to);
    /** Puts a copy of the filter at @p index after it, with a name of its own. */
    void duplicateFilter(int index);
    /**
     * Applies the chain to the grid in order into a fresh variable table and shows it.
     * Stops at the first filter that fails, shows its error naming the filter, and
     * keeps the variables of the filters before it.
     */
    bool applyChain();
    /**
     * Shows the settings form of the filter at @p index (-1: none), the grid as it
     * enters the filter and the points its range selects, and plots its variable when
     * the table has it. A filter that transforms the grid checks its expressions against
     * the variables the filters before it define, so its editors know their names.
     */
    void selectFilter(int index);
    /**
     * Makes @p range the selected filter's range expression (its kind's description says
     * it has one), as one edit to undo; false when the selected filter has no range
     * editor shown.
     */
    bool drawRange(const DrawnRange& range);
    /** Plots the variable @p name, a row against y or a column against x. */
    void plotVariable(const QString& name);
    /** Plots the variables @p names that share an axis. */
    void plotVariables(const QStringList& names);
    /** Shows an error in the window. */
    void showError(const QString& message);
    /**
     * Works out now the points the selected filter's range selects (otherwise done
     * shortly after each edit of the range) and shows them.
     */
    void updateSelection();
    ViewerSession& session() { return m_session; }
    FilterChain& chain() { return m_session.chain(); }
    const VariableMap& variables() const { return m_session.variables(); }
    QUndoStack& undoStack() { return m_session.undoStack(); }
    /** The selected filter's settings form, or null. */
    QWidget* currentForm() const { return m_form; }
    /** The grid read last. */
    const DataGrid& grid() const { return m_session.grid(); }
    /**
     * The grid as it enters the selected filter (the grid read last when none is
     * selected, or when the chain fails before it where a transform would change it):
     * the heat map, its selection and the count show this grid.
     */
    const DataGrid& shownGrid() const { return m_session.enteringGrid(); }
    int currentFilter() const { return m_session.selected(); }
    HeatMapWidget* heatMap() const { return m_heatMap; }
    PlotWidget* plot() const { return m_plot; }
    QTableWidget* variableTable() const { return m_variableTable; }
    QListWidget* chainList() const { return m_chainList; }
    /** True while the plot shows the selected filter's preview of a slice. */
    bool showsPreview() const { return m_previewShown; }
    /** True while a preview asked for is being worked out. */
    bool previewPending() const;
    /**
     * Shows the selected filter's preview of the slice through grid point (@p xIndex,
     * @p yIndex) of the grid it sees, as when the cursor moves onto it; nothing where
     * the filter shows none.
     */
    void previewAt(const QPoint& cell);
    /** "selects N of M points" for the selected filter's range, or empty. */
    QString selectionText() const;
    /** The text of the message line. */
    QString messageText() const;
    /** True while the message line shows an error. */
    bool showsError() const { return m_showsError; }
    /** The warnings of the last apply, by filter. */
    const FilterWarnings& warnings() const { return m_session.warnings(); }
    /** True when the chain differs from the document last read or saved. */
    bool hasUnsavedChanges() { return m_session.hasUnsavedChanges(); }
    /**
     * Asks whether to save unsaved changes of the chain: true when they were saved or
     * may be dropped (or there are none), false when the user cancelled.
     */
    bool mayDropChanges();

protected:
    void closeEvent(QCloseEvent* event) override;

private Q_SLOTS:
    void showSelection(const SelectionCount::Result& result);
    void chooseGrid();
    void chooseImport();
    void chooseChain();
    bool save();
    bool saveAs();
    void filterSelectionChanged();
    void variableSelectionChanged();
    void copyVariables();

private:
    // The window's parts, each built once by the constructor.
    void buildMenus();
    QMenu* buildFileMenu();
    QMenu* buildChainMenu();
    QWidget* buildChainPane();
    QWidget* buildFormPane();
    QWidget* buildPicturesPane();
    void buildVariableTable();
    void buildCentralWidget(QWidget* left, QWidget* right);
    void connectSession();

    // Replaces the message line, unless it shows errors and @p clearsErrors is false.
    void showInfo(const QString& message, bool clearsErrors = false);
    void discardForm();
    // Asks for the preview of the slice under the cursor (the middle one before the
    // cursor was over the grid), with the filter's settings as they stand.
    void updatePreview();
    void showPreview(const SlicePreview::Preview& preview);
    // Drops the preview's work and brings back what the plot showed before it.
    void endPreview();
    void takeFormValues();
    void watchForm();
    void formEdited(int field);
    // After undo or redo: the chain is the one of the restored document.
    void chainRestored(int selected, const QString& error);
    void refreshChainList();
    void refreshVariables();
    void updateActions();
    void showFilterWarnings();
    void updateTitle();
    // Works out, unless it is known, what the filter at @p index sees and shows it.
    void enterFilter(int index);
    // Shows the grid the selected filter sees, and why it is the one read where that
    // was just worked out (@p anew).
    void showEntered(bool anew);
    void showEnteringGrid();
    QString xAxisName() const;
    QString yAxisName() const;

    ViewerSession m_session;
    // The z values the heat map shows, to keep its zoom while the grid stays.
    const double* m_heatData = nullptr;
    QStringList m_plotted;
    bool m_showsError = false;
    QString m_selectionText;

    // The form points into its filter, so it is always deleted before the filter.
    QPointer<QWidget> m_form;
    // In the form's place, why the selected filter has none (its form module is at fault).
    QPointer<QLabel> m_formFailure;

    QListWidget* m_chainList;
    QVBoxLayout* m_formHolder;
    QLabel* m_formTitle;
    QLabel* m_warningText;
    QPointer<SelectionCounter> m_counter;
    SlicePreviewer* m_previewer;
    // An edit asks for a preview once the form's editors have taken it.
    QTimer* m_previewTimer;
    // The slice asked for last, its curve and its plot's title and axis.
    PlotWidget::Curve m_previewSlice;
    QString m_previewTitle;
    QString m_previewAxis;
    // What the plot showed before the preview, brought back when it ends.
    bool m_previewShown = false;
    QString m_plotTitle;
    QString m_plotAxis;
    QString m_plotValueName;
    QString m_plotText;
    QVector<PlotWidget::Curve> m_plotCurves;
    QTableWidget* m_variableTable;
    PlotWidget* m_plot;
    HeatMapWidget* m_heatMap;
    QLabel* m_heatSelection;
    QLabel* m_message;
    QLabel* m_gridInfo;
    QMenu* m_addMenu;
    QAction* m_removeAction;
    QAction* m_moveUpAction;
    QAction* m_moveDownAction;
    QAction* m_duplicateAction;
};

#endif
