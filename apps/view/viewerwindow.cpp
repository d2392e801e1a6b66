#include "viewerwindow.h"

#include "chaindiagnostics.h"
#include "datafilter.h"
#include "datafilterfactory.h"
#include "filterform.h"
#include "labeltext.h"
#include "numbertext.h"
#include "parsertext.h"
#include "plotwidget.h"
#include "selectioncounter.h"
#include "variable.h"

#include <QAction>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QStringList>
#include <QStyle>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <muParserError.h>

#include <exception>
#include <new>
#include <utility>

namespace {

QString number(double value)
{
    return QString::fromLatin1(NumberText::shortest(value));
}

QString kindText(const Variable& variable)
{
    switch (variable.kind()) {
    case Variable::Row:
        return QStringLiteral("f(y)");
    case Variable::Col:
        return QStringLiteral("f(x)");
    case Variable::Single:
        break;
    }
    return QStringLiteral("number");
}

// The first few values in the table; the tool tip holds more.
QString valuesText(const QVector<double>& values, int limit)
{
    QStringList texts;
    for (int i = 0; i < values.size() && i < limit; ++i)
        texts << number(values[i]);
    QString text = texts.join(QStringLiteral("  "));
    if (values.size() > limit)
        text += QStringLiteral("  … (%1 values)").arg(values.size());
    return text;
}

QString filterTitle(int index, const DataFilter* filter)
{
    return QStringLiteral("filter %1 (\"%2\")").arg(index + 1).arg(LabelText::of(filter->name()));
}

} // namespace

ViewerWindow::ViewerWindow(QWidget* parent)
    : QMainWindow(parent), m_chainList(new QListWidget), m_formHolder(new QVBoxLayout),
      m_formTitle(new QLabel), m_warningText(new QLabel), m_variableTable(new QTableWidget(0, 3)),
      m_plot(new PlotWidget), m_message(new QLabel), m_gridInfo(new QLabel),
      m_addMenu(new QMenu(QStringLiteral("&Add filter"), this))
{
    // File and chain menus.
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    QAction* openGridAction =
        file->addAction(QStringLiteral("Open &grid…"), this, &ViewerWindow::chooseGrid);
    openGridAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    QAction* openChainAction =
        file->addAction(QStringLiteral("&Open filter chain…"), this, &ViewerWindow::chooseChain);
    openChainAction->setShortcut(QKeySequence::Open);
    file->addSeparator();
    file->addAction(QStringLiteral("&Save filter chain"), this, &ViewerWindow::save)
        ->setShortcut(QKeySequence::Save);
    file->addAction(QStringLiteral("Save filter chain &as…"), this, &ViewerWindow::saveAs)
        ->setShortcut(QKeySequence::SaveAs);
    file->addSeparator();
    file->addAction(QStringLiteral("&Quit"), this, &QWidget::close)
        ->setShortcut(QKeySequence::Quit);

    QMenu* chainMenu = menuBar()->addMenu(QStringLiteral("&Chain"));
    chainMenu->addMenu(m_addMenu);
    auto* applyAction = new QAction(QStringLiteral("&Apply chain"), this);
    applyAction->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    applyAction->setShortcutContext(Qt::WindowShortcut);
    connect(applyAction, &QAction::triggered, this, [this] { applyChain(); });
    chainMenu->addAction(applyAction);
    addAction(applyAction);

    // Left: the chain and the selected filter's form.
    auto* chainLabel = new QLabel(QStringLiteral("<b>Filter chain</b>"));
    auto* addButton = new QToolButton;
    addButton->setText(QStringLiteral("Add filter"));
    addButton->setMenu(m_addMenu);
    addButton->setPopupMode(QToolButton::InstantPopup);
    auto* chainHeader = new QHBoxLayout;
    chainHeader->addWidget(chainLabel);
    chainHeader->addStretch();
    chainHeader->addWidget(addButton);

    m_chainList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_chainList->setMaximumHeight(120);
    connect(m_chainList, &QListWidget::currentRowChanged, this,
            &ViewerWindow::filterSelectionChanged);

    m_formTitle->setText(QStringLiteral("<b>Settings</b>"));
    auto* formArea = new QWidget;
    formArea->setLayout(m_formHolder);
    m_formHolder->setContentsMargins(0, 0, 0, 0);
    // Under the form: the warnings of the filter shown, from the last apply.
    m_warningText->setObjectName(QStringLiteral("filterWarnings"));
    m_warningText->setTextFormat(Qt::RichText);
    m_warningText->setWordWrap(true);
    m_warningText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_warningText->setStyleSheet(QStringLiteral("QLabel { color: #6b4a00; background: #fff6db; "
                                                "border: 1px solid #e6cf8a; padding: 4px; }"));
    m_warningText->hide();
    m_formHolder->addWidget(m_warningText);
    m_formHolder->addStretch();
    auto* formScroll = new QScrollArea;
    formScroll->setWidget(formArea);
    formScroll->setWidgetResizable(true);
    formScroll->setFrameShape(QFrame::NoFrame);

    auto* applyButton = new QPushButton(QStringLiteral("Apply chain  (Ctrl+Return)"));
    connect(applyButton, &QPushButton::clicked, this, [this] { applyChain(); });

    auto* left = new QWidget;
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->addLayout(chainHeader);
    leftLayout->addWidget(m_chainList);
    leftLayout->addWidget(m_formTitle);
    leftLayout->addWidget(formScroll, 1);
    leftLayout->addWidget(applyButton);

    // Right: the plot and the variable table.
    m_variableTable->setHorizontalHeaderLabels(
        {QStringLiteral("Variable"), QStringLiteral("Kind"), QStringLiteral("Values")});
    m_variableTable->horizontalHeader()->setStretchLastSection(true);
    m_variableTable->verticalHeader()->hide();
    m_variableTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_variableTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_variableTable->setSelectionMode(QAbstractItemView::SingleSelection);
    m_variableTable->setWordWrap(false);
    connect(m_variableTable, &QTableWidget::itemSelectionChanged, this,
            &ViewerWindow::variableSelectionChanged);

    auto* right = new QSplitter(Qt::Vertical);
    right->addWidget(m_plot);
    right->addWidget(m_variableTable);
    right->setStretchFactor(0, 3);
    right->setStretchFactor(1, 2);

    auto* split = new QSplitter(Qt::Horizontal);
    split->addWidget(left);
    split->addWidget(right);
    split->setStretchFactor(0, 2);
    split->setStretchFactor(1, 3);
    split->setSizes({440, 760});

    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_message->setFrameShape(QFrame::StyledPanel);
    m_message->setMargin(6);

    auto* central = new QWidget;
    auto* centralLayout = new QVBoxLayout(central);
    centralLayout->addWidget(split, 1);
    centralLayout->addWidget(m_message);
    setCentralWidget(central);
    statusBar()->addWidget(m_gridInfo);

    m_plot->setText(QStringLiteral("Apply the chain to see its variables."));
    showInfo(
        QStringLiteral("Open a grid and a filter chain, or add filters; then apply the chain."),
        true);
    m_savedDocument = m_chain.toXml();
    refreshChainList();
    updateTitle();
}

ViewerWindow::~ViewerWindow()
{
    // Before the chain's filters go: the form holds the addresses of its filter's parsers.
    discardForm();
}

void ViewerWindow::addFactory(DataFilterFactory* factory)
{
    if (!factory || m_factories.contains(factory))
        return;
    m_factories.append(factory);
    m_chain.addFactory(factory);
    QAction* action = m_addMenu->addAction(factory->name());
    action->setToolTip(factory->description());
    connect(action, &QAction::triggered, this, [this, factory] { addFilter(factory); });
}

void ViewerWindow::setGridLayout(GridFile::Layout layout)
{
    m_layout = layout;
    m_layoutFixed = true;
}

bool ViewerWindow::openGrid(const QString& fileName)
{
    GridFile::Result result;
    try {
        result = GridFile::read(fileName, m_layout);
        if (!result.ok() && !m_layoutFixed && result.error == GridFile::Error::BadContent) {
            // Not a matrix; perhaps one point per line.
            GridFile::Result columns = GridFile::read(fileName, GridFile::Layout::Columns);
            if (columns.ok())
                result = std::move(columns);
            else
                result.message =
                    QStringLiteral("cannot read the grid as a matrix (%1) nor as columns (%2)")
                        .arg(result.message, columns.message);
        }
    } catch (const std::bad_alloc&) {
        // A grid too big for this machine; the session and the grid shown go on.
        showError(QStringLiteral("%1: not enough memory to read this grid").arg(fileName));
        return false;
    }
    if (!result.ok()) {
        showError(result.message);
        return false;
    }
    m_grid = std::move(result.grid);
    m_gridFile = fileName;
    // The warnings were about the old grid; the selection count is about this one.
    m_warnings.clear();
    refreshChainList();
    showFilterWarnings();
    if (m_counter)
        m_counter->scheduleCount();
    m_gridInfo->setText(QStringLiteral("Grid %1: %2 x values, %3 y values")
                            .arg(QFileInfo(fileName).fileName())
                            .arg(m_grid.xCount())
                            .arg(m_grid.yCount()));
    showInfo(QStringLiteral("Read the grid %1.").arg(fileName));
    updateTitle();
    return true;
}

bool ViewerWindow::openChain(const QString& fileName)
{
    const int selected = m_formIndex;
    takeFormValues(); // a failed load keeps the chain, and what was typed into it
    discardForm();    // a successful load deletes the filters
    const FilterChain::Result loaded = m_chain.load(fileName);
    const bool ok = loaded.ok();
    if (ok) {
        m_chainFile = fileName;
        m_savedDocument = m_chain.toXml();
        QFile document(fileName);
        m_sources = document.open(QIODevice::ReadOnly)
                        ? FilterRecord::readDocument(document.readAll())
                        : QVector<FilterRecord>();
        m_warnings.clear();
        m_variables.clear();
        refreshVariables();
        showInfo(QStringLiteral("Read the filter chain %1.").arg(fileName));
    } else {
        showError(loaded.message);
    }
    refreshChainList();
    selectFilter(ok ? (m_chain.count() > 0 ? 0 : -1) : selected);
    updateTitle();
    return ok;
}

bool ViewerWindow::saveChain(const QString& fileName)
{
    takeFormValues();
    const FilterChain::Result saved = m_chain.save(fileName);
    if (!saved.ok()) {
        showError(saved.message);
        return false;
    }
    m_chainFile = fileName;
    m_savedDocument = m_chain.toXml();
    m_sources = FilterRecord::readDocument(m_savedDocument);
    refreshChainList();
    showInfo(QStringLiteral("Saved the filter chain to %1.").arg(fileName), true);
    updateTitle();
    return true;
}

void ViewerWindow::addFilter(DataFilterFactory* factory)
{
    m_chain.append(factory->create());
    refreshChainList();
    selectFilter(m_chain.count() - 1);
}

bool ViewerWindow::applyChain()
{
    m_showsError = false; // a new attempt: earlier errors are stale
    // The document's elements tell about the filters only while the chain is the one
    // they hold.
    ChainDiagnostics diagnostics;
    if (!m_chainFile.isEmpty() && !hasUnsavedChanges())
        diagnostics.setSources(m_sources, m_chainFile);
    VariableMap variables;
    QString failure;
    for (int i = 0; i < m_chain.count() && failure.isEmpty(); ++i) {
        DataFilter* filter = m_chain.at(i);
        try {
            filter->apply(m_grid, variables);
            diagnostics.afterApply(i, *filter, m_grid, variables);
        } catch (const mu::ParserError& error) {
            failure = QStringLiteral("%1: %2").arg(filterTitle(i, filter),
                                                   ParserText::error(error).summary());
        } catch (const std::exception& error) {
            failure = QStringLiteral("%1: %2").arg(filterTitle(i, filter),
                                                   QString::fromLocal8Bit(error.what()));
        } catch (...) {
            failure = QStringLiteral("%1: failed").arg(filterTitle(i, filter));
        }
    }
    m_variables = variables;
    m_warnings.set(diagnostics.warnings());
    refreshChainList(); // applying takes over names typed into a form
    refreshVariables();
    showFilterWarnings();
    if (!failure.isEmpty()) {
        showError(failure);
        return false;
    }
    showInfo(
        m_chain.count() == 0
            ? QStringLiteral("The chain is empty.")
            : QStringLiteral("Applied %1, %2; %3 defined.")
                  .arg(FilterWarnings::counted(m_chain.count(), QStringLiteral("filter"),
                                               QStringLiteral("filters")),
                       FilterWarnings::counted(m_warnings.count(), QStringLiteral("warning"),
                                               QStringLiteral("warnings")),
                       FilterWarnings::counted(int(m_variables.size()), QStringLiteral("variable"),
                                               QStringLiteral("variables"))),
        true);
    return true;
}

void ViewerWindow::selectFilter(int index)
{
    if (index < -1 || index >= m_chain.count())
        index = -1;
    if (index == m_formIndex && (index < 0 || m_form))
        return;
    takeFormValues();
    discardForm();
    m_formIndex = index;
    {
        const QSignalBlocker quiet(m_chainList);
        m_chainList->setCurrentRow(index);
    }
    if (index < 0) {
        m_formTitle->setText(QStringLiteral("<b>Settings</b>"));
        return;
    }
    DataFilter* filter = m_chain.at(index);
    m_formTitle->setText(QStringLiteral("<b>Settings of filter %1</b>").arg(index + 1));
    m_form = FilterForm::open(*filter);
    if (m_form) {
        m_formHolder->insertWidget(0, m_form);
        // Under the range editor, how many points the range selects as it is typed.
        m_counter = SelectionCounter::attach(m_form, filter, &m_grid);
    }
    refreshChainList();
    showFilterWarnings();
}

void ViewerWindow::plotVariable(const QString& name)
{
    m_plotted = name;
    const auto found = m_variables.constFind(name);
    if (found == m_variables.constEnd()) {
        m_plot->setText(QStringLiteral("No variable \"%1\".").arg(LabelText::of(name)));
        return;
    }
    const Variable& variable = found.value();
    const QVector<double>& values = variable.values();
    if (variable.kind() == Variable::Single) {
        m_plot->setText(QStringLiteral("%1 = %2").arg(
            LabelText::of(name), values.isEmpty() ? QStringLiteral("?") : number(values[0])));
        return;
    }
    const bool overY = variable.kind() == Variable::Row;
    QVector<double> positions = overY ? m_grid.yValues() : m_grid.xValues();
    QString axis = overY ? QStringLiteral("y") : QStringLiteral("x");
    if (positions.size() != values.size()) {
        // Typed numbers need not match the grid: plot them against their position.
        positions.clear();
        for (int i = 0; i < values.size(); ++i)
            positions.append(i);
        axis = QStringLiteral("index");
    }
    m_plot->setCurve(
        QStringLiteral("%1 as a function of %2")
            .arg(LabelText::of(name), overY ? QStringLiteral("y") : QStringLiteral("x")),
        axis, positions, values);
}

void ViewerWindow::showError(const QString& message)
{
    // Errors pile up until something succeeds that makes them stale, so that a failed
    // read is not hidden by the next message.
    const QString text = m_showsError ? m_message->text() + QLatin1Char('\n') + message : message;
    m_showsError = true;
    m_message->setStyleSheet(QStringLiteral(
        "QLabel { color: #8e1b1b; background: #fdecea; border: 1px solid #e5a9a3; }"));
    m_message->setText(text);
}

QString ViewerWindow::messageText() const
{
    return m_message->text();
}

bool ViewerWindow::hasUnsavedChanges()
{
    takeFormValues();
    return m_chain.toXml() != m_savedDocument;
}

void ViewerWindow::closeEvent(QCloseEvent* event)
{
    if (hasUnsavedChanges()) {
        const auto answer = QMessageBox::question(
            this, QStringLiteral("tolmara-view"),
            QStringLiteral("The filter chain has changes that are not saved. Save them?"),
            QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
        if (answer == QMessageBox::Cancel || (answer == QMessageBox::Save && !save())) {
            event->ignore();
            return;
        }
    }
    discardForm();
    event->accept();
}

void ViewerWindow::chooseGrid()
{
    const QString fileName = QFileDialog::getOpenFileName(
        this, QStringLiteral("Open grid"), QFileInfo(m_gridFile).path(),
        QStringLiteral("Grid files (*.txt *.dat *.csv);;All files (*)"));
    if (!fileName.isEmpty())
        openGrid(fileName);
}

void ViewerWindow::chooseChain()
{
    const QString fileName = QFileDialog::getOpenFileName(
        this, QStringLiteral("Open filter chain"), QFileInfo(m_chainFile).path(),
        QStringLiteral("Filter chains (*.xml);;All files (*)"));
    if (!fileName.isEmpty())
        openChain(fileName);
}

bool ViewerWindow::save()
{
    return m_chainFile.isEmpty() ? saveAs() : saveChain(m_chainFile);
}

bool ViewerWindow::saveAs()
{
    const QString fileName =
        QFileDialog::getSaveFileName(this, QStringLiteral("Save filter chain"), m_chainFile,
                                     QStringLiteral("Filter chains (*.xml);;All files (*)"));
    return !fileName.isEmpty() && saveChain(fileName);
}

void ViewerWindow::filterSelectionChanged()
{
    selectFilter(m_chainList->currentRow());
}

void ViewerWindow::variableSelectionChanged()
{
    const QList<QTableWidgetItem*> items = m_variableTable->selectedItems();
    if (!items.isEmpty())
        plotVariable(m_variableTable->item(items.first()->row(), 0)->data(Qt::UserRole).toString());
}

void ViewerWindow::showInfo(const QString& message, bool clearsErrors)
{
    if (m_showsError && !clearsErrors)
        return;
    m_showsError = false;
    m_message->setStyleSheet(QStringLiteral(
        "QLabel { color: #33404d; background: #eef3f8; border: 1px solid #c9d6e3; }"));
    m_message->setText(message);
}

void ViewerWindow::discardForm()
{
    delete m_form;
    m_form = nullptr;
    m_formIndex = -1;
}

void ViewerWindow::takeFormValues()
{
    if (m_form && m_formIndex >= 0 && m_formIndex < m_chain.count())
        FilterForm::takeOverValues(*m_chain.at(m_formIndex));
}

void ViewerWindow::refreshChainList()
{
    const QSignalBlocker quiet(m_chainList);
    m_chainList->clear();
    for (int i = 0; i < m_chain.count(); ++i) {
        auto* item = new QListWidgetItem(
            QStringLiteral("%1.  %2").arg(i + 1).arg(LabelText::of(m_chain.at(i)->name())));
        const QString warnings = m_warnings.toolTip(i);
        if (!warnings.isEmpty()) {
            item->setIcon(style()->standardIcon(QStyle::SP_MessageBoxWarning));
            item->setToolTip(warnings);
        }
        m_chainList->addItem(item);
    }
    m_chainList->setCurrentRow(m_formIndex);
}

void ViewerWindow::refreshVariables()
{
    const QSignalBlocker quiet(m_variableTable);
    m_variableTable->setRowCount(0);
    int row = 0;
    int plotRow = -1;
    int firstCurve = -1;
    for (auto it = m_variables.constBegin(); it != m_variables.constEnd(); ++it, ++row) {
        m_variableTable->insertRow(row);
        // The cell shows the name shortened and keeps it whole.
        auto* name = new QTableWidgetItem(LabelText::of(it.key()));
        name->setData(Qt::UserRole, it.key());
        m_variableTable->setItem(row, 0, name);
        m_variableTable->setItem(row, 1, new QTableWidgetItem(kindText(it.value())));
        auto* values = new QTableWidgetItem(valuesText(it.value().values(), 6));
        values->setToolTip(valuesText(it.value().values(), 200));
        m_variableTable->setItem(row, 2, values);
        if (it.key() == m_plotted)
            plotRow = row;
        if (firstCurve < 0 && it.value().kind() != Variable::Single)
            firstCurve = row;
    }
    m_variableTable->resizeColumnToContents(0);
    m_variableTable->resizeColumnToContents(1);
    if (plotRow < 0)
        plotRow = firstCurve >= 0 ? firstCurve : (row > 0 ? 0 : -1);
    if (plotRow < 0) {
        m_plot->setText(m_chain.count() == 0 ? QStringLiteral("The chain is empty.")
                                             : QStringLiteral("No variables defined."));
        return;
    }
    m_variableTable->selectRow(plotRow);
    plotVariable(m_variableTable->item(plotRow, 0)->data(Qt::UserRole).toString());
}

void ViewerWindow::showFilterWarnings()
{
    const QString html = m_warnings.html(m_formIndex);
    m_warningText->setText(html);
    m_warningText->setVisible(!html.isEmpty());
}

void ViewerWindow::updateTitle()
{
    QStringList parts{QStringLiteral("tolmara-view")};
    if (!m_gridFile.isEmpty())
        parts << QFileInfo(m_gridFile).fileName();
    if (!m_chainFile.isEmpty())
        parts << QFileInfo(m_chainFile).fileName();
    setWindowTitle(parts.join(QStringLiteral(" — ")));
}
