#include "viewerwindow.h"

#include "chaindocument.h"
#include "datafilter.h"
#include "datafilterfactory.h"
#include "filename.h"
#include "filterdescription.h"
#include "filterform.h"
#include "gridimportdialog.h"
#include "gridtransform.h"
#include "heatmapwidget.h"
#include "labeltext.h"
#include "numbertext.h"
#include "parserwidget.h"
#include "plotwidget.h"
#include "provenance.h"
#include "selectioncount.h"
#include "selectioncounter.h"
#include "slicepreviewer.h"
#include "variable.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QStringList>
#include <QStyle>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Edits typed into one field merge; the field's key holds the filter and the field.
constexpr int fieldsPerFilter = 1000;

QString kindText(const Variable& variable)
{
    const int count = int(variable.values().size());
    switch (variable.kind()) {
    case Variable::Row:
        return QStringLiteral("f(y), %1 values").arg(count);
    case Variable::Col:
        return QStringLiteral("f(x), %1 values").arg(count);
    case Variable::Single:
        break;
    }
    return QStringLiteral("number");
}

// The values in the table, as many as the column may show; the tool tip holds more.
QString valuesText(const QVector<double>& values, int limit)
{
    QStringList texts;
    for (int i = 0; i < values.size() && i < limit; ++i)
        texts << NumberText::shortestText(values[i]);
    QString text = texts.join(QStringLiteral("  "));
    if (values.size() > limit)
        text += QStringLiteral("  … (%1 values)").arg(values.size());
    return text;
}

// The shortcuts of @p menu's entries work in the whole window, whatever has the focus
// (a table or a chart view would otherwise keep some keys to itself).
void windowShortcuts(QMenu* menu, QWidget* window)
{
    for (QAction* action : menu->actions()) {
        if (action->shortcuts().isEmpty())
            continue;
        action->setShortcutContext(Qt::WindowShortcut);
        window->addAction(action);
    }
}

// Where a file dialog opens: beside @p file, or in the working folder before there is one
// (not in whatever folder a dialog showed last).
QString startFolder(const QString& file)
{
    return file.isEmpty() ? QDir::currentPath() : QFileInfo(file).path();
}

// A label whose text, however long, wraps within the width its pane gives it: its
// longest word never widens the pane (nor squeezes the one beside it).
void wrapInPlace(QLabel* label)
{
    label->setWordWrap(true);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setMinimumWidth(1);
}

} // namespace

ViewerWindow::ViewerWindow(QWidget* parent)
    : QMainWindow(parent), m_chainList(new QListWidget), m_formHolder(new QVBoxLayout),
      m_formTitle(new QLabel), m_warningText(new QLabel), m_previewer(new SlicePreviewer(this)),
      m_previewTimer(new QTimer(this)), m_variableTable(new QTableWidget(0, 3)),
      m_plot(new PlotWidget), m_heatMap(new HeatMapWidget), m_heatSelection(new QLabel),
      m_message(new QLabel), m_gridInfo(new QLabel),
      m_addMenu(new QMenu(QStringLiteral("&Add filter"), this)),
      m_removeAction(new QAction(QStringLiteral("&Remove filter"), this)),
      m_moveUpAction(new QAction(QStringLiteral("Move &up"), this)),
      m_moveDownAction(new QAction(QStringLiteral("Move &down"), this)),
      m_duplicateAction(new QAction(QStringLiteral("D&uplicate filter"), this))
{
    buildMenus();
    buildVariableTable();
    buildCentralWidget(buildChainPane(), buildPicturesPane());
    connectSession();

    m_plot->setText(QStringLiteral("Apply the chain to see its variables."));
    showInfo(
        QStringLiteral("Open a grid and a filter chain, or add filters; then apply the chain."),
        true);
    refreshChainList();
    updateTitle();
}

ViewerWindow::~ViewerWindow()
{
    // Before the chain's filters go: the form holds the addresses of its filter's parsers.
    discardForm();
}

void ViewerWindow::buildMenus()
{
    menuBar()->addMenu(buildFileMenu());

    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    QAction* undo = m_session.undoStack().createUndoAction(this, QStringLiteral("&Undo"));
    undo->setShortcut(QKeySequence::Undo);
    QAction* redo = m_session.undoStack().createRedoAction(this, QStringLiteral("&Redo"));
    redo->setShortcut(QKeySequence::Redo);
    edit->addAction(undo);
    edit->addAction(redo);
    windowShortcuts(edit, this);

    menuBar()->addMenu(buildChainMenu());
}

QMenu* ViewerWindow::buildFileMenu()
{
    auto* file = new QMenu(QStringLiteral("&File"), this);
    QAction* openGridAction =
        file->addAction(QStringLiteral("Open &grid…"), this, &ViewerWindow::chooseGrid);
    openGridAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    QAction* importAction =
        file->addAction(QStringLiteral("&Import grid…"), this, &ViewerWindow::chooseImport);
    importAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    importAction->setToolTip(QStringLiteral("Read a grid file with the reader's options: layout, "
                                            "columns, lines to skip, decimal comma, axes"));
    QAction* openChainAction =
        file->addAction(QStringLiteral("&Open filter chain…"), this, &ViewerWindow::chooseChain);
    openChainAction->setShortcut(QKeySequence::Open);
    file->addSeparator();
    file->addAction(QStringLiteral("&Save filter chain"), this, &ViewerWindow::save)
        ->setShortcut(QKeySequence::Save);
    file->addAction(QStringLiteral("Save filter chain &as…"), this, &ViewerWindow::saveAs)
        ->setShortcut(QKeySequence::SaveAs);
    file->addSeparator();
    file->addAction(QStringLiteral("&Export plot…"), m_plot, &PlotWidget::chooseExport)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    file->addSeparator();
    // Ctrl+Q also where the platform's key bindings have no quit key.
    QAction* quit = file->addAction(QStringLiteral("&Quit"), this, &QWidget::close);
    quit->setShortcuts({QKeySequence(QKeySequence::Quit), QKeySequence(Qt::CTRL | Qt::Key_Q)});
    windowShortcuts(file, this);
    return file;
}

QMenu* ViewerWindow::buildChainMenu()
{
    auto* chainMenu = new QMenu(QStringLiteral("&Chain"), this);
    chainMenu->addMenu(m_addMenu);
    const auto selected = [this] { return m_session.selected(); };
    m_removeAction->setShortcut(QKeySequence::Delete);
    m_removeAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(m_removeAction, &QAction::triggered, this, [=] { removeFilter(selected()); });
    m_moveUpAction->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Up));
    connect(m_moveUpAction, &QAction::triggered, this,
            [=] { moveFilter(selected(), selected() - 1); });
    m_moveDownAction->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Down));
    connect(m_moveDownAction, &QAction::triggered, this,
            [=] { moveFilter(selected(), selected() + 1); });
    m_duplicateAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    connect(m_duplicateAction, &QAction::triggered, this, [=] { duplicateFilter(selected()); });
    for (QAction* action : {m_removeAction, m_moveUpAction, m_moveDownAction, m_duplicateAction})
        chainMenu->addAction(action);
    chainMenu->addSeparator();
    auto* applyAction = new QAction(QStringLiteral("&Apply chain"), this);
    applyAction->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    applyAction->setShortcutContext(Qt::WindowShortcut);
    connect(applyAction, &QAction::triggered, this, [this] { applyChain(); });
    chainMenu->addAction(applyAction);
    addAction(applyAction);
    for (QAction* action : {m_moveUpAction, m_moveDownAction, m_duplicateAction})
        addAction(action);
    return chainMenu;
}

QWidget* ViewerWindow::buildChainPane()
{
    // The chain, the selected filter's form and the apply button.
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
    m_chainList->setContextMenuPolicy(Qt::ActionsContextMenu);
    for (QAction* action : {m_removeAction, m_moveUpAction, m_moveDownAction, m_duplicateAction})
        m_chainList->addAction(action);
    connect(m_chainList, &QListWidget::currentRowChanged, this,
            &ViewerWindow::filterSelectionChanged);

    auto* applyButton = new QPushButton(QStringLiteral("Apply chain  (Ctrl+Return)"));
    connect(applyButton, &QPushButton::clicked, this, [this] { applyChain(); });

    auto* left = new QWidget;
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->addLayout(chainHeader);
    leftLayout->addWidget(m_chainList);
    leftLayout->addWidget(m_formTitle);
    leftLayout->addWidget(buildFormPane(), 1);
    leftLayout->addWidget(applyButton);
    return left;
}

QWidget* ViewerWindow::buildFormPane()
{
    m_formTitle->setText(QStringLiteral("<b>Settings</b>"));
    auto* formArea = new QWidget;
    formArea->setLayout(m_formHolder);
    m_formHolder->setContentsMargins(0, 0, 0, 0);
    // Under the form: the warnings of the filter shown, from the last apply.
    m_warningText->setObjectName(QStringLiteral("filterWarnings"));
    m_warningText->setTextFormat(Qt::RichText);
    m_warningText->setWordWrap(true);
    m_warningText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    wrapInPlace(m_warningText);
    m_warningText->setStyleSheet(QStringLiteral("QLabel { color: #6b4a00; background: #fff6db; "
                                                "border: 1px solid #e6cf8a; padding: 4px; }"));
    m_warningText->hide();
    m_formHolder->addWidget(m_warningText);
    m_formHolder->addStretch();
    auto* formScroll = new QScrollArea;
    formScroll->setWidget(formArea);
    formScroll->setWidgetResizable(true);
    formScroll->setFrameShape(QFrame::NoFrame);
    return formScroll;
}

QWidget* ViewerWindow::buildPicturesPane()
{
    // The heat map with its selection beside the plot, the variable table below.
    m_heatSelection->setObjectName(QStringLiteral("heatSelection"));
    wrapInPlace(m_heatSelection);
    auto* heatPanel = new QWidget;
    auto* heatLayout = new QVBoxLayout(heatPanel);
    heatLayout->setContentsMargins(0, 0, 0, 0);
    heatLayout->addWidget(m_heatSelection);
    // What dragging on the heat map does: pan, or draw the selected filter's range.
    auto* tools = new QHBoxLayout;
    tools->setContentsMargins(0, 0, 0, 0);
    const struct
    {
        const char* text;
        const char* tip;
        HeatMapWidget::Tool tool;
    } toolTexts[] = {
        {"Pan", "Drag to pan, wheel to zoom (Shift+drag draws a rectangle)",
         HeatMapWidget::Tool::Pan},
        {"x band", "Drag to draw the range as a band along x", HeatMapWidget::Tool::BandX},
        {"y band", "Drag to draw the range as a band along y", HeatMapWidget::Tool::BandY},
        {"Rectangle", "Drag to draw the range as a rectangle", HeatMapWidget::Tool::Rectangle},
    };
    auto* toolGroup = new QButtonGroup(heatPanel);
    for (const auto& t : toolTexts) {
        auto* button = new QToolButton;
        button->setText(QString::fromLatin1(t.text));
        button->setToolTip(QString::fromLatin1(t.tip));
        button->setCheckable(true);
        button->setChecked(t.tool == HeatMapWidget::Tool::Pan);
        button->setObjectName(QStringLiteral("heatTool") +
                              QString::fromLatin1(t.text).remove(QLatin1Char(' ')));
        toolGroup->addButton(button);
        const HeatMapWidget::Tool tool = t.tool;
        connect(button, &QToolButton::clicked, m_heatMap,
                [this, tool] { m_heatMap->setTool(tool); });
        tools->addWidget(button);
    }
    tools->addStretch();
    heatLayout->addLayout(tools);
    connect(m_heatMap, &HeatMapWidget::rangeDrawn, this, &ViewerWindow::drawRange);
    // The slice under the cursor is the one a filter's preview shows.
    connect(m_heatMap, &HeatMapWidget::cellHovered, this, &ViewerWindow::previewAt);
    connect(m_previewer, &SlicePreviewer::ready, this, &ViewerWindow::showPreview);
    m_previewTimer->setSingleShot(true);
    m_previewTimer->setInterval(0);
    connect(m_previewTimer, &QTimer::timeout, this, &ViewerWindow::updatePreview);
    heatLayout->addWidget(m_heatMap, 1);
    connect(m_plot, &PlotWidget::exported, this, [this](bool ok, const QString& message) {
        if (ok)
            showInfo(message, true);
        else
            showError(message);
    });

    auto* pictures = new QSplitter(Qt::Horizontal);
    pictures->addWidget(heatPanel);
    pictures->addWidget(m_plot);
    auto* right = new QSplitter(Qt::Vertical);
    right->addWidget(pictures);
    right->addWidget(m_variableTable);
    right->setStretchFactor(0, 3);
    right->setStretchFactor(1, 1);
    return right;
}

void ViewerWindow::buildVariableTable()
{
    m_variableTable->setHorizontalHeaderLabels(
        {QStringLiteral("Variable"), QStringLiteral("Kind"), QStringLiteral("Values")});
    m_variableTable->horizontalHeader()->setStretchLastSection(true);
    m_variableTable->verticalHeader()->hide();
    m_variableTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_variableTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_variableTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_variableTable->setWordWrap(false);
    m_variableTable->setTextElideMode(Qt::ElideRight);
    m_variableTable->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* copy = new QAction(QStringLiteral("&Copy"), m_variableTable);
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetShortcut);
    connect(copy, &QAction::triggered, this, &ViewerWindow::copyVariables);
    m_variableTable->addAction(copy);
    connect(m_variableTable, &QTableWidget::itemSelectionChanged, this,
            &ViewerWindow::variableSelectionChanged);
}

void ViewerWindow::buildCentralWidget(QWidget* left, QWidget* right)
{
    auto* split = new QSplitter(Qt::Horizontal);
    split->addWidget(left);
    split->addWidget(right);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 3);
    split->setSizes({430, 970});

    wrapInPlace(m_message);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_message->setFrameShape(QFrame::StyledPanel);
    m_message->setMargin(6);

    auto* central = new QWidget;
    auto* centralLayout = new QVBoxLayout(central);
    centralLayout->addWidget(split, 1);
    centralLayout->addWidget(m_message);
    setCentralWidget(central);
    statusBar()->addWidget(m_gridInfo);
}

void ViewerWindow::connectSession()
{
    m_session.setFormValuesTaker([this] { takeFormValues(); });
    connect(&m_session, &ViewerSession::filtersAboutToBeReplaced, this, &ViewerWindow::discardForm);
    connect(&m_session, &ViewerSession::chainRestored, this, &ViewerWindow::chainRestored);
    connect(&m_session.undoStack(), &QUndoStack::indexChanged, this, [this] { updateTitle(); });
    // A CSV export carries the record of the chain and the grid that made its curves.
    m_plot->setProvenance([this] {
        QVector<Provenance::Input> inputs;
        if (!m_session.gridFile().isEmpty())
            inputs.append(Provenance::describe(m_session.gridFile()));
        return Provenance::json(Provenance::record(m_session.document(), inputs));
    });
}

void ViewerWindow::addFactory(DataFilterFactory* factory)
{
    if (!m_session.addFactory(factory))
        return;
    QAction* action = m_addMenu->addAction(factory->name());
    action->setToolTip(factory->description());
    connect(action, &QAction::triggered, this, [this, factory] { addFilter(factory); });
}

bool ViewerWindow::openGrid(const QString& fileName)
{
    const ViewerSession::FileResult opened = m_session.openGrid(fileName);
    if (!opened.ok()) {
        showError(opened.error);
        return false;
    }
    const DataGrid& grid = m_session.grid();
    // The warnings were about the old grid; the selection count is about this one.
    refreshChainList();
    showFilterWarnings();
    m_gridInfo->setText(QStringLiteral("Grid %1: %2 x values, %3 y values")
                            .arg(QFileInfo(fileName).fileName())
                            .arg(grid.xCount())
                            .arg(grid.yCount()));
    // Applying the chain below works out what the selected filter sees.
    const bool empty = m_session.chain().count() == 0;
    if (empty)
        enterFilter(m_session.selected());
    else
        showEnteringGrid();
    updateSelection();
    updateTitle();
    const QString read = QStringLiteral("the grid %1 (%2 layout).")
                             .arg(fileName, GridFile::layoutName(opened.layout));
    if (!empty) {
        // The variables shown belong to the old grid: apply again.
        if (applyChain()) {
            QString applied = messageText();
            if (applied.endsWith(QLatin1Char('.')))
                applied.chop(1);
            showInfo(QStringLiteral("%1 — on %2").arg(applied, read));
        }
    } else {
        refreshVariables();
        showInfo(QStringLiteral("Read ") + read);
    }
    return true;
}

bool ViewerWindow::importGrid(const QString& fileName, const GridFile::Options& options)
{
    const GridFile::Options before = m_session.gridOptions();
    m_session.setGridOptions(options);
    if (openGrid(fileName))
        return true;
    m_session.setGridOptions(before);
    return false;
}

bool ViewerWindow::openChain(const QString& fileName)
{
    const int selected = m_session.selected();
    const ViewerSession::FileResult opened = m_session.openChain(fileName);
    if (opened.ok()) {
        refreshVariables();
        showInfo(QStringLiteral("Read the filter chain %1.").arg(fileName));
    } else {
        showError(opened.error);
    }
    refreshChainList();
    selectFilter(opened.ok() ? (m_session.chain().count() > 0 ? 0 : -1) : selected);
    updateTitle();
    return opened.ok();
}

bool ViewerWindow::openFiles(const QString& gridFile, const QString& chainFile)
{
    const bool gridRead = gridFile.isEmpty() || openGrid(gridFile);
    const bool chainRead = chainFile.isEmpty() || openChain(chainFile);
    if (!gridRead || !chainRead)
        return false;
    // Opening the grid applied the chain there was, not the one just read.
    if (!gridFile.isEmpty() && !chainFile.isEmpty())
        return applyChain();
    return true;
}

bool ViewerWindow::saveChain(const QString& fileName)
{
    const ViewerSession::FileResult saved = m_session.saveChain(fileName);
    if (!saved.ok()) {
        showError(saved.error);
        return false;
    }
    refreshChainList();
    showInfo(QStringLiteral("Saved the filter chain to %1.").arg(fileName), true);
    updateTitle();
    return true;
}

void ViewerWindow::addFilter(DataFilterFactory* factory)
{
    m_session.addFilter(factory);
}

void ViewerWindow::removeFilter(int index)
{
    m_session.removeFilter(index);
}

void ViewerWindow::moveFilter(int from, int to)
{
    m_session.moveFilter(from, to);
}

void ViewerWindow::duplicateFilter(int index)
{
    m_session.duplicateFilter(index);
}

void ViewerWindow::chainRestored(int selected, const QString& error)
{
    if (!error.isEmpty())
        showError(error);
    refreshChainList();
    selectFilter(selected);
    showFilterWarnings();
    updateTitle();
}

void ViewerWindow::formEdited(int field)
{
    if (!m_form)
        return;
    if (m_session.recordEdit(field))
        refreshChainList(); // a new name shows at once
    if (m_counter)
        m_counter->scheduleCount(); // the type or the source may have changed
    // A line edit says it was edited before its parser has the new text.
    m_previewTimer->start();
    updateTitle();
}

void ViewerWindow::watchForm()
{
    int field = m_session.selected() * fieldsPerFilter;
    for (QLineEdit* edit : m_form->findChildren<QLineEdit*>()) {
        const int key = field++;
        connect(edit, &QLineEdit::textEdited, this, [this, key] { formEdited(key); });
    }
    for (QComboBox* box : m_form->findChildren<QComboBox*>()) {
        const int key = field++;
        connect(box, &QComboBox::activated, this, [this, key] { formEdited(key); });
    }
    // A spin box changes by its arrows and keys too, not only by typing.
    for (QSpinBox* box : m_form->findChildren<QSpinBox*>()) {
        const int key = field++;
        connect(box, &QSpinBox::valueChanged, this, [this, key] { formEdited(key); });
    }
    for (QTextEdit* box : m_form->findChildren<QTextEdit*>()) {
        const int key = field++;
        connect(box, &QTextEdit::textChanged, this, [this, key] { formEdited(key); });
    }
}

void ViewerWindow::updateSelection()
{
    if (m_counter)
        m_counter->countNow(); // and shows it through showSelection()
    else
        showSelection(SelectionCount::Result());
}

void ViewerWindow::showSelection(const SelectionCount::Result& result)
{
    // The range counts only while its editor is shown: not for typed numbers.
    const bool shown = m_counter && m_counter->editor() && m_counter->editor()->isVisibleTo(m_form);
    m_selectionText = shown && result.total > 0 ? result.text() : QString();
    // The grid a transform before the filter made is named as such.
    const QString heading =
        m_session.selected() >= 0 && m_session.enteringGrid().zData() != m_session.grid().zData()
            ? QStringLiteral("<b>Grid as filter %1 sees it</b>").arg(m_session.selected() + 1)
            : QStringLiteral("<b>Grid</b>");
    // What the selection holds follows the count, as soon as it is worked out.
    const QString holds = shown && m_counter ? m_counter->statisticsText() : QString();
    m_heatSelection->setText(
        m_selectionText.isEmpty()
            ? heading
            : QStringLiteral("%1 — filter %2 %3")
                  .arg(heading)
                  .arg(m_session.selected() + 1)
                  .arg(LabelText::of(holds.isEmpty()
                                         ? m_selectionText
                                         : m_selectionText + QStringLiteral("; ") + holds,
                                     240)
                           .toHtmlEscaped()));
    m_heatMap->setSelection(shown && result.ok ? result.mask : QVector<quint8>());
}

void ViewerWindow::enterFilter(int index)
{
    showEntered(m_session.enterFilter(index));
}

void ViewerWindow::showEntered(bool anew)
{
    showEnteringGrid();
    const QString note = m_session.enteringNote();
    if (anew && !note.isEmpty() && !messageText().contains(note))
        showError(note);
}

void ViewerWindow::showEnteringGrid()
{
    const DataGrid& entering = m_session.enteringGrid();
    // A new grid is shown whole; the same one keeps its zoom.
    if (m_heatData == entering.zData() && !entering.zValues().isEmpty())
        return;
    m_heatData = entering.zData();
    m_heatMap->setGrid(entering, xAxisName(), yAxisName());
}

QString ViewerWindow::selectionText() const
{
    return m_selectionText;
}

bool ViewerWindow::applyChain()
{
    m_showsError = false; // a new attempt: earlier errors are stale
    const QString failure = m_session.apply();
    if (m_session.selected() >= 0) {
        showEnteringGrid();
        updateSelection();
    }
    refreshChainList();
    refreshVariables();
    showFilterWarnings();
    updateTitle();
    // The preview again, on the grid the filter sees now.
    if (m_form)
        updatePreview();
    if (!failure.isEmpty()) {
        showError(failure);
        if (!m_session.enteringNote().isEmpty())
            showError(m_session.enteringNote());
        return false;
    }
    const FilterChain& chain = m_session.chain();
    showInfo(chain.count() == 0
                 ? QStringLiteral("The chain is empty.")
                 : QStringLiteral("Applied %1, %2; %3 defined.")
                       .arg(FilterWarnings::counted(chain.count(), QStringLiteral("filter"),
                                                    QStringLiteral("filters")),
                            FilterWarnings::counted(m_session.warnings().count(),
                                                    QStringLiteral("warning"),
                                                    QStringLiteral("warnings")),
                            FilterWarnings::counted(int(m_session.variables().size()),
                                                    QStringLiteral("variable"),
                                                    QStringLiteral("variables"))),
             true);
    return true;
}

void ViewerWindow::selectFilter(int index)
{
    if (index < -1 || index >= m_session.chain().count())
        index = -1;
    if (index == m_session.selected() && (index < 0 || m_form))
        return;
    m_session.recordEdit();
    discardForm();
    m_heatMap->setDrawnRange(DrawnRange());
    const bool anew = m_session.select(index);
    {
        const QSignalBlocker quiet(m_chainList);
        m_chainList->setCurrentRow(index);
    }
    updateActions();
    showEntered(anew);
    if (index < 0) {
        m_formTitle->setText(QStringLiteral("<b>Settings</b>"));
        updateSelection();
        return;
    }
    DataFilter* filter = m_session.chain().at(index);
    m_formTitle->setText(QStringLiteral("<b>Settings of filter %1</b>").arg(index + 1));
    // Its editors know the names the filters before it define.
    FilterForm::offerVariables(*filter, m_session.enteringGrid(), m_session.enteringVariables());
    QString failure;
    m_form = FilterForm::open(*filter, &failure);
    // Without its form the filter still runs; the message names the file at fault, in the
    // form's place and among the window's errors.
    if (!m_form && !failure.isEmpty()) {
        const QString text = QStringLiteral("The settings of filter %1 cannot be shown: %2")
                                 .arg(index + 1)
                                 .arg(failure);
        m_formFailure = new QLabel(text);
        m_formFailure->setObjectName(QStringLiteral("formFailure"));
        m_formFailure->setTextFormat(Qt::PlainText);
        m_formFailure->setWordWrap(true);
        m_formFailure->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_formHolder->insertWidget(0, m_formFailure);
        showError(text);
    }
    if (m_form) {
        m_formHolder->insertWidget(0, m_form);
        watchForm();
        // Under the range editor, how many points the range selects as it is typed; the
        // heat map shows the same points.
        m_counter = SelectionCounter::attach(m_form, filter, &m_session.enteringGrid());
        if (m_counter) {
            connect(m_counter, &SelectionCounter::counted, this, &ViewerWindow::showSelection);
            connect(m_counter, &SelectionCounter::statisticsReady, this,
                    [this] { showSelection(m_counter->result()); });
            // The range text and the shape drawn stay in step.
            QLineEdit* range = m_counter->editor()->lineEdit();
            connect(range, &QLineEdit::textChanged, m_heatMap, [this](const QString& text) {
                m_heatMap->setDrawnRange(DrawnRange::fromExpression(text));
            });
            m_heatMap->setDrawnRange(DrawnRange::fromExpression(range->text()));
        }
    }
    refreshChainList();
    showFilterWarnings();
    updateSelection();

    // The filter's variable, when the table has it, is plotted.
    const QString name = ChainDocument(m_session.document()).variableName(index);
    for (int row = 0; row < m_variableTable->rowCount(); ++row) {
        if (m_variableTable->item(row, 0)->data(Qt::UserRole).toString() == name) {
            m_variableTable->selectRow(row);
            break;
        }
    }
    // Over it, while the form is open, the filter's work on the slice under the cursor.
    if (m_form)
        updatePreview();
}

bool ViewerWindow::drawRange(const DrawnRange& range)
{
    const int index = m_session.selected();
    if (!m_counter || !m_counter->editor() || range.isNull() || index < 0)
        return false;
    const FilterDescription* description = FilterDescription::of(m_session.chain().at(index));
    if (!description)
        return false;
    const QVector<FilterDescription::Expression> expressions = description->expressions();
    if (std::none_of(expressions.begin(), expressions.end(),
                     [](const FilterDescription::Expression& e) {
                         return e.role == FilterDescription::Role::Range;
                     }))
        return false;
    // What was typed before is one edit, the drawn range another.
    m_session.recordEdit();
    m_counter->editor()->lineEdit()->setText(range.expression());
    m_session.recordEdit();
    m_counter->countNow();
    refreshChainList();
    updateTitle();
    return true;
}

void ViewerWindow::plotVariable(const QString& name)
{
    plotVariables({name});
}

void ViewerWindow::plotVariables(const QStringList& names)
{
    // What is plotted now is what a preview covers and brings back.
    m_previewShown = false;
    m_plotted = names;
    QStringList singles;
    QStringList missing;
    QVector<PlotWidget::Curve> curves;
    QStringList otherAxis;
    Variable::Kind kind = Variable::Single;
    bool againstIndex = false;
    int axisCount = 0;
    for (const QString& name : names) {
        const auto found = m_session.variables().constFind(name);
        if (found == m_session.variables().constEnd()) {
            missing << name;
            continue;
        }
        const Variable& variable = found.value();
        const QVector<double>& values = variable.values();
        if (variable.kind() == Variable::Single) {
            singles << QStringLiteral("%1 = %2").arg(
                LabelText::of(name),
                values.isEmpty() ? QStringLiteral("?") : NumberText::shortestText(values[0]));
            continue;
        }
        const bool overY = variable.kind() == Variable::Row;
        QVector<double> positions = overY ? m_session.grid().yValues() : m_session.grid().xValues();
        const bool fits = positions.size() == values.size();
        if (curves.isEmpty()) {
            kind = variable.kind();
            againstIndex = !fits;
            axisCount = int(positions.size());
        } else if (variable.kind() != kind || fits == againstIndex) {
            otherAxis << name;
            continue;
        }
        if (!fits) {
            // Typed numbers need not match the grid: plot them against their position.
            positions.clear();
            for (int i = 0; i < values.size(); ++i)
                positions.append(i);
        }
        curves.append({name, positions, values});
    }

    if (curves.isEmpty()) {
        if (!singles.isEmpty())
            m_plot->setText(singles.join(QLatin1Char('\n')));
        else if (!missing.isEmpty())
            m_plot->setText(
                QStringLiteral("No variable \"%1\".").arg(LabelText::of(missing.first())));
        else
            m_plot->setText(QStringLiteral("Select variables in the table to plot them."));
        return;
    }
    const QString axis = kind == Variable::Row ? yAxisName() : xAxisName();
    // In the title the axis goes by its name where the file gives one: "of t/min".
    const QString named =
        kind == Variable::Row ? m_session.grid().yName() : m_session.grid().xName();
    const QString axisWord = named.isEmpty() ? axis : LabelText::of(named);
    QStringList curveNames;
    for (const PlotWidget::Curve& curve : curves)
        curveNames << LabelText::of(curve.name);
    QString title;
    QString axisTitle;
    if (againstIndex) {
        // Title and axis say the same: the numbers were typed, not averaged on this grid.
        title = QStringLiteral("%1 against %2 (typed numbers; the grid has %3 %4 values)")
                    .arg(curveNames.join(QStringLiteral(", ")), curves.size() > 1
                                                                    ? QStringLiteral("their index")
                                                                    : QStringLiteral("its index"))
                    .arg(axisCount)
                    .arg(axisWord);
        axisTitle = QStringLiteral("index");
    } else {
        title =
            QStringLiteral("%1 as %2 of %3")
                .arg(curveNames.join(QStringLiteral(", ")),
                     curves.size() > 1 ? QStringLiteral("functions") : QStringLiteral("a function"),
                     axisWord);
        axisTitle = axis;
    }
    if (!otherAxis.isEmpty())
        title += QStringLiteral(" — not on this axis: %1")
                     .arg(LabelText::of(otherAxis.join(QStringLiteral(", "))));
    m_plot->setCurves(
        title, axisTitle,
        curves.size() == 1 ? LabelText::of(curves.first().name) : QStringLiteral("value"), curves);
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

bool ViewerWindow::mayDropChanges()
{
    if (!hasUnsavedChanges())
        return true;
    const auto answer = QMessageBox::question(
        this, QStringLiteral("tolmara-view"),
        QStringLiteral("The filter chain has changes that are not saved. Save them?"),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
    return answer == QMessageBox::Discard || (answer == QMessageBox::Save && save());
}

void ViewerWindow::closeEvent(QCloseEvent* event)
{
    if (!mayDropChanges()) {
        event->ignore();
        return;
    }
    discardForm();
    event->accept();
}

void ViewerWindow::chooseGrid()
{
    const QString fileName = QFileDialog::getOpenFileName(
        this, QStringLiteral("Open grid"), startFolder(m_session.gridFile()),
        QStringLiteral("Grid files (*.txt *.dat *.csv *.tsv *.nc);;Text grids (*.txt *.dat *.csv "
                       "*.tsv);;NetCDF files (*.nc);;All files (*)"));
    if (!fileName.isEmpty())
        openGrid(FileName::fromDialog(fileName));
}

void ViewerWindow::chooseImport()
{
    const QString fileName = QFileDialog::getOpenFileName(
        this, QStringLiteral("Import grid"), startFolder(m_session.gridFile()),
        QStringLiteral("Grid files (*.txt *.dat *.csv *.tsv *.nc);;All files (*)"));
    if (fileName.isEmpty())
        return;
    const QString chosen = FileName::fromDialog(fileName);
    GridImportDialog dialog(chosen, m_session.gridOptions(), this);
    if (dialog.exec() == QDialog::Accepted)
        importGrid(chosen, dialog.options());
}

void ViewerWindow::chooseChain()
{
    if (!mayDropChanges())
        return;
    const QString fileName = QFileDialog::getOpenFileName(
        this, QStringLiteral("Open filter chain"), startFolder(m_session.chainFile()),
        QStringLiteral("Filter chains (*.xml);;All files (*)"));
    if (!fileName.isEmpty())
        openChain(FileName::fromDialog(fileName));
}

bool ViewerWindow::save()
{
    return m_session.chainFile().isEmpty() ? saveAs() : saveChain(m_session.chainFile());
}

bool ViewerWindow::saveAs()
{
    const QString fileName = QFileDialog::getSaveFileName(
        this, QStringLiteral("Save filter chain"), m_session.chainFile(),
        QStringLiteral("Filter chains (*.xml);;All files (*)"));
    return !fileName.isEmpty() && saveChain(FileName::fromDialog(fileName));
}

void ViewerWindow::filterSelectionChanged()
{
    selectFilter(m_chainList->currentRow());
}

void ViewerWindow::variableSelectionChanged()
{
    QStringList names;
    for (int row = 0; row < m_variableTable->rowCount(); ++row) {
        if (m_variableTable->item(row, 0)->isSelected())
            names << m_variableTable->item(row, 0)->data(Qt::UserRole).toString();
    }
    if (!names.isEmpty())
        plotVariables(names);
}

void ViewerWindow::copyVariables()
{
    // Name, kind and every value, one variable a line, tab-separated for spreadsheets.
    QStringList lines;
    for (int row = 0; row < m_variableTable->rowCount(); ++row) {
        if (!m_variableTable->item(row, 0)->isSelected())
            continue;
        const QString name = m_variableTable->item(row, 0)->data(Qt::UserRole).toString();
        const Variable variable = m_session.variables().value(name);
        QStringList fields{name, QString::fromLatin1(Variable::kindName(variable.kind()))};
        for (const double v : variable.values())
            fields << NumberText::shortestText(v);
        lines << fields.join(QLatin1Char('\t'));
    }
    if (!lines.isEmpty())
        QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

void ViewerWindow::showInfo(const QString& message, bool clearsErrors)
{
    if (m_showsError && !clearsErrors)
        return;
    m_showsError = false;
    m_message->setStyleSheet(QStringLiteral(
        "QLabel { color: #33404d; background: #eef3f8; border: 1px solid #c9d6e3; }"));
    // What the pictures cannot draw is said with every message.
    QString text = message;
    for (const QString& warning : {m_heatMap->warning(), m_plot->warning()}) {
        if (!warning.isEmpty())
            text += QLatin1Char('\n') + warning;
    }
    m_message->setText(text);
}

void ViewerWindow::discardForm()
{
    endPreview();
    delete m_form;
    m_form = nullptr;
    delete m_formFailure;
}

bool ViewerWindow::previewPending() const
{
    return m_previewTimer->isActive() || m_previewer->pending();
}

void ViewerWindow::previewAt(const QPoint& cell)
{
    if (!m_form)
        return;
    const ViewerSession::SliceRequest request = m_session.slicePreview(cell.x(), cell.y());
    if (!request.task) {
        m_previewer->cancel();
        return;
    }
    const DataGrid& grid = m_session.enteringGrid();
    const bool alongX = request.along == SlicePreview::Along::X;
    // The slice goes by the axis's name where the file gives one: "the row at t/min = 24".
    const QString named = alongX ? grid.yName() : grid.xName();
    const QString axis = named.isEmpty() ? (alongX ? QStringLiteral("y") : QStringLiteral("x"))
                                         : LabelText::of(named);
    const double at = alongX ? grid.yValues().at(request.index) : grid.xValues().at(request.index);
    m_previewTitle = QStringLiteral("Filter %1 (%2) on the %3 at %4 = %5 (%3 %6 of %7)")
                         .arg(m_session.selected() + 1)
                         .arg(LabelText::of(m_session.chain().at(m_session.selected())->name()),
                              alongX ? QStringLiteral("row") : QStringLiteral("column"), axis,
                              NumberText::shortestText(at))
                         .arg(request.index + 1)
                         .arg(alongX ? grid.yCount() : grid.xCount());
    m_previewAxis = alongX ? xAxisName() : yAxisName();
    m_previewSlice = {QStringLiteral("z"), request.positions, request.values};
    m_previewer->request(request.task);
}

void ViewerWindow::updatePreview()
{
    QPoint cell = m_heatMap->hoveredCell();
    const DataGrid& grid = m_session.enteringGrid();
    if (cell.x() < 0 || cell.x() >= grid.xCount() || cell.y() >= grid.yCount())
        cell = QPoint(grid.xCount() / 2, grid.yCount() / 2);
    previewAt(cell);
}

void ViewerWindow::showPreview(const SlicePreview::Preview& preview)
{
    if (!m_form)
        return;
    if (!m_previewShown) {
        m_plotTitle = m_plot->title();
        m_plotAxis = m_plot->axisName();
        m_plotValueName = m_plot->valueName();
        m_plotText = m_plot->text();
        m_plotCurves = m_plot->curves();
        m_previewShown = true;
    }
    // The slice, and over it the filter's curves; or the slice alone and why.
    QVector<PlotWidget::Curve> curves{m_previewSlice};
    for (const SlicePreview::Curve& curve : preview.curves)
        curves.append({curve.name, m_previewSlice.positions, curve.values});
    const QString title = preview.message.isEmpty() ? m_previewTitle
                                                    : QStringLiteral("Filter %1: %2")
                                                          .arg(m_session.selected() + 1)
                                                          .arg(LabelText::of(preview.message, 240));
    m_plot->setCurves(title, m_previewAxis, QStringLiteral("z"), curves);
}

void ViewerWindow::endPreview()
{
    m_previewTimer->stop();
    m_previewer->cancel();
    if (!m_previewShown)
        return;
    m_previewShown = false;
    if (m_plotCurves.isEmpty())
        m_plot->setText(m_plotText);
    else
        m_plot->setCurves(m_plotTitle, m_plotAxis, m_plotValueName, m_plotCurves);
}

void ViewerWindow::takeFormValues()
{
    const int index = m_session.selected();
    if (m_form && index >= 0 && index < m_session.chain().count())
        FilterForm::takeOverValues(*m_session.chain().at(index));
}

void ViewerWindow::refreshChainList()
{
    const QSignalBlocker quiet(m_chainList);
    m_chainList->clear();
    for (int i = 0; i < m_session.chain().count(); ++i) {
        auto* item = new QListWidgetItem(QStringLiteral("%1.  %2").arg(i + 1).arg(
            LabelText::of(m_session.chain().at(i)->name())));
        const QString warnings = m_session.warnings().toolTip(i);
        if (!warnings.isEmpty()) {
            item->setIcon(style()->standardIcon(QStyle::SP_MessageBoxWarning));
            item->setToolTip(warnings);
        }
        m_chainList->addItem(item);
    }
    m_chainList->setCurrentRow(m_session.selected());
    updateActions();
}

void ViewerWindow::updateActions()
{
    const bool any = m_session.selected() >= 0 && m_session.selected() < m_session.chain().count();
    m_removeAction->setEnabled(any);
    m_duplicateAction->setEnabled(any);
    m_moveUpAction->setEnabled(any && m_session.selected() > 0);
    m_moveDownAction->setEnabled(any && m_session.selected() + 1 < m_session.chain().count());
}

void ViewerWindow::refreshVariables()
{
    m_previewShown = false;
    const QStringList wanted = m_plotted;
    {
        const QSignalBlocker quiet(m_variableTable);
        m_variableTable->setRowCount(0);
        int row = 0;
        for (auto it = m_session.variables().constBegin(); it != m_session.variables().constEnd();
             ++it, ++row) {
            m_variableTable->insertRow(row);
            // The cell shows the name shortened and keeps it whole.
            auto* name = new QTableWidgetItem(LabelText::of(it.key()));
            name->setData(Qt::UserRole, it.key());
            m_variableTable->setItem(row, 0, name);
            m_variableTable->setItem(row, 1, new QTableWidgetItem(kindText(it.value())));
            // As many values as the column has room for; the view cuts the rest off.
            auto* values = new QTableWidgetItem(valuesText(it.value().values(), 400));
            values->setToolTip(valuesText(it.value().values(), 200));
            m_variableTable->setItem(row, 2, values);
        }
        m_variableTable->resizeColumnToContents(0);
        m_variableTable->resizeColumnToContents(1);
        m_variableTable->clearSelection();
    }
    QStringList names;
    for (const QString& name : wanted) {
        if (m_session.variables().contains(name))
            names << name;
    }
    if (names.isEmpty()) {
        for (auto it = m_session.variables().constBegin(); it != m_session.variables().constEnd();
             ++it) {
            if (it.value().kind() != Variable::Single) {
                names << it.key();
                break;
            }
        }
    }
    if (names.isEmpty() && !m_session.variables().isEmpty())
        names << m_session.variables().firstKey();
    if (names.isEmpty()) {
        m_plot->setText(m_session.chain().count() == 0 ? QStringLiteral("The chain is empty.")
                                                       : QStringLiteral("No variables defined."));
        m_plotted = wanted;
        return;
    }
    {
        const QSignalBlocker quiet(m_variableTable);
        for (int row = 0; row < m_variableTable->rowCount(); ++row) {
            if (names.contains(m_variableTable->item(row, 0)->data(Qt::UserRole).toString()))
                m_variableTable->selectionModel()->select(m_variableTable->model()->index(row, 0),
                                                          QItemSelectionModel::Select |
                                                              QItemSelectionModel::Rows);
        }
    }
    plotVariables(names);
}

void ViewerWindow::showFilterWarnings()
{
    const QString html = m_session.warnings().html(m_session.selected());
    m_warningText->setText(html);
    m_warningText->setVisible(!html.isEmpty());
}

void ViewerWindow::updateTitle()
{
    QStringList parts{QStringLiteral("tolmara-view")};
    if (!m_session.gridFile().isEmpty())
        parts << QFileInfo(m_session.gridFile()).fileName();
    parts << (m_session.chainFile().isEmpty() ? QStringLiteral("unnamed chain")
                                              : QFileInfo(m_session.chainFile()).fileName()) +
                 QStringLiteral("[*]");
    setWindowTitle(parts.join(QStringLiteral(" — ")));
    setWindowModified(m_session.document() != m_session.savedDocument() ||
                      m_session.hasUnsavedChanges());
}

QString ViewerWindow::xAxisName() const
{
    // "x", or "x: wavelength_nm" where the file names the axis.
    return m_session.grid().xName().isEmpty()
               ? QStringLiteral("x")
               : QStringLiteral("x: %1").arg(LabelText::of(m_session.grid().xName()));
}

QString ViewerWindow::yAxisName() const
{
    return m_session.grid().yName().isEmpty()
               ? QStringLiteral("y")
               : QStringLiteral("y: %1").arg(LabelText::of(m_session.grid().yName()));
}
