#ifndef TOLMARA_VIEWERWINDOW_H
#define TOLMARA_VIEWERWINDOW_H

#include "datagrid.h"
#include "filterchain.h"
#include "filterrecord.h"
#include "filterwarnings.h"
#include "gridfile.h"
#include "variablemap.h"

#include <QByteArray>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QVector>

class DataFilter;
class DataFilterFactory;
class PlotWidget;
class QAction;
class QLabel;
class QListWidget;
class QMenu;
class SelectionCounter;
class QTableWidget;
class QVBoxLayout;

/**
 * The viewer's main window: a data grid, a filter chain and the variables that applying
 * the chain defines. It lists the chain, shows the selected filter's settings form,
 * applies the chain, shows the variable table and plots a variable, and saves the
 * chain's document.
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
    /** Fixes the layout grid files are read in; by default both are tried. */
    void setGridLayout(GridFile::Layout layout);

    /** Reads a grid file; on failure shows why and keeps the grid it had. */
    bool openGrid(const QString& fileName);
    /** Reads a filter-chain document; on failure shows why and keeps the chain. */
    bool openChain(const QString& fileName);
    /** Writes the chain's document; on failure shows why. */
    bool saveChain(const QString& fileName);
    /** Appends a new filter made by @p factory and selects it. */
    void addFilter(DataFilterFactory* factory);
    /**
     * Applies the chain to the grid in order into a fresh variable table and shows it.
     * Stops at the first filter that fails, shows its error naming the filter, and
     * keeps the variables of the filters before it.
     */
    bool applyChain();
    /** Shows the settings form of the filter at @p index (-1: none). */
    void selectFilter(int index);
    /** Plots the variable @p name, a row against y or a column against x. */
    void plotVariable(const QString& name);
    /** Shows an error in the window. */
    void showError(const QString& message);

    FilterChain& chain() { return m_chain; }
    const VariableMap& variables() const { return m_variables; }
    /** The selected filter's settings form, or null. */
    QWidget* currentForm() const { return m_form; }
    /** The text of the message line. */
    QString messageText() const;
    /** True while the message line shows an error. */
    bool showsError() const { return m_showsError; }
    /** The warnings of the last apply, by filter. */
    const FilterWarnings& warnings() const { return m_warnings; }
    /** True when the chain differs from the document last read or saved. */
    bool hasUnsavedChanges();

protected:
    void closeEvent(QCloseEvent* event) override;

private Q_SLOTS:
    void chooseGrid();
    void chooseChain();
    bool save();
    bool saveAs();
    void filterSelectionChanged();
    void variableSelectionChanged();

private:
    // Replaces the message line, unless it shows errors and @p clearsErrors is false.
    void showInfo(const QString& message, bool clearsErrors = false);
    void discardForm();
    void takeFormValues();
    void refreshChainList();
    void refreshVariables();
    void showFilterWarnings();
    void updateTitle();

    FilterChain m_chain;
    QVector<DataFilterFactory*> m_factories;
    DataGrid m_grid;
    QString m_gridFile;
    QString m_chainFile;
    QByteArray m_savedDocument;
    bool m_layoutFixed = false;
    GridFile::Layout m_layout = GridFile::Layout::Matrix;
    VariableMap m_variables;
    QString m_plotted;
    bool m_showsError = false;
    // The elements of the document last read or saved, for the warnings about
    // attributes a filter did not take.
    QVector<FilterRecord> m_sources;
    FilterWarnings m_warnings;

    // The form points into its filter, so it is always deleted before the filter.
    QPointer<QWidget> m_form;
    int m_formIndex = -1;

    QListWidget* m_chainList;
    QVBoxLayout* m_formHolder;
    QLabel* m_formTitle;
    QLabel* m_warningText;
    QPointer<SelectionCounter> m_counter;
    QTableWidget* m_variableTable;
    PlotWidget* m_plot;
    QLabel* m_message;
    QLabel* m_gridInfo;
    QMenu* m_addMenu;
};

#endif
