#include "gridimportdialog.h"

#include "escapedtext.h"
#include "gridfieldsplitter.h"
#include "gridreadoptions.h"
#include "labeltext.h"
#include "numbertext.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The preview: this many lines, and no more bytes than these.
constexpr int previewLines = 40;
constexpr qint64 previewBytes = 64 * 1024;

const char* const axisNames[] = {"x", "y", "z"};

QString axisText(const QVector<double>& values, const char* letter)
{
    if (values.isEmpty())
        return QString();
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return QStringLiteral("%1 %2 value%3 from %4 to %5")
        .arg(values.size())
        .arg(QLatin1String(letter), values.size() == 1 ? QString() : QStringLiteral("s"),
             NumberText::shortestText(*low), NumberText::shortestText(*high));
}

} // namespace

GridImportDialog::GridImportDialog(const QString& fileName, const GridFile::Options& options,
                                   QWidget* parent)
    : QDialog(parent), m_fileName(fileName), m_layout(new QComboBox), m_skip(new QSpinBox),
      m_decimalComma(new QCheckBox(QStringLiteral("Decimal comma (0,5)"))), m_xAxis(new QLineEdit),
      m_yAxis(new QLineEdit), m_variable(new QLineEdit), m_xDimension(new QLineEdit),
      m_preview(new QPlainTextEdit), m_grid(new QLabel),
      m_buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel))
{
    setWindowTitle(QStringLiteral("Import %1").arg(LabelText::of(QFileInfo(fileName).fileName())));
    QFile file(fileName);
    if (file.open(QIODevice::ReadOnly))
        m_head = file.read(previewBytes);

    for (const GridFile::Layout layout :
         {GridFile::Layout::Auto, GridFile::Layout::Matrix, GridFile::Layout::Columns,
          GridFile::Layout::Bare, GridFile::Layout::NetCdf})
        m_layout->addItem(GridFile::layoutName(layout), int(layout));
    m_layout->setCurrentIndex(m_layout->findData(int(options.layout)));
    m_layout->setObjectName(QStringLiteral("importLayout"));

    auto* columns = new QHBoxLayout;
    for (int axis = 0; axis < 3; ++axis) {
        m_columns[axis] = new QComboBox;
        m_columns[axis]->setEditable(true);
        m_columns[axis]->setObjectName(QStringLiteral("importColumn%1").arg(axis));
        m_columns[axis]->setToolTip(
            QStringLiteral("The %1 column: a header name or a number from 1; empty: the "
                           "first three columns")
                .arg(QLatin1String(axisNames[axis])));
        columns->addWidget(new QLabel(QLatin1String(axisNames[axis])));
        columns->addWidget(m_columns[axis], 1);
    }
    m_skip->setRange(0, 1000000);
    m_skip->setValue(int(std::min<qint64>(options.skip, 1000000)));
    m_skip->setObjectName(QStringLiteral("importSkip"));
    m_decimalComma->setChecked(options.decimal == ',');
    for (QLineEdit* axis : {m_xAxis, m_yAxis})
        axis->setPlaceholderText(QStringLiteral("first:step (default 0:1)"));
    m_variable->setPlaceholderText(QStringLiteral("the only 2-D numeric variable"));
    m_variable->setText(options.variable);
    m_xDimension->setPlaceholderText(QStringLiteral("the variable's last dimension"));
    m_xDimension->setText(options.xDimension);

    m_preview->setReadOnly(true);
    m_preview->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_preview->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_preview->setObjectName(QStringLiteral("importPreview"));
    const bool binary =
        m_head.contains('\0') || m_head.startsWith("CDF") || m_head.startsWith("\x89HDF");
    QStringList lines;
    if (binary) {
        lines << QStringLiteral("(a binary file: NetCDF, or no text grid)");
    } else {
        lines = QString::fromUtf8(m_head).split(QLatin1Char('\n'));
        if (lines.size() > previewLines)
            lines = lines.mid(0, previewLines);
    }
    m_preview->setPlainText(lines.join(QLatin1Char('\n')));
    m_grid->setObjectName(QStringLiteral("importGrid"));
    m_grid->setWordWrap(true);
    m_grid->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_grid->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("File"), new QLabel(LabelText::of(fileName)));
    form->addRow(QStringLiteral("Layout"), m_layout);
    form->addRow(QStringLiteral("Columns"), columns);
    form->addRow(QStringLiteral("Lines to skip"), m_skip);
    form->addRow(QString(), m_decimalComma);
    form->addRow(QStringLiteral("x axis of a bare matrix"), m_xAxis);
    form->addRow(QStringLiteral("y axis of a bare matrix"), m_yAxis);
    form->addRow(QStringLiteral("NetCDF variable"), m_variable);
    form->addRow(QStringLiteral("NetCDF x dimension"), m_xDimension);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(new QLabel(QStringLiteral("The file's first lines:")));
    layout->addWidget(m_preview, 1);
    layout->addWidget(m_grid);
    layout->addWidget(m_buttons);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    resize(720, 620);

    updateHeaderNames();
    for (int axis = 0; axis < 3 && options.columns.size() == 3; ++axis)
        m_columns[axis]->setCurrentText(options.columns[axis]);

    m_timer.setSingleShot(true);
    m_timer.setInterval(pause);
    connect(&m_timer, &QTimer::timeout, this, &GridImportDialog::readNow);
    connect(m_layout, &QComboBox::currentIndexChanged, this, &GridImportDialog::changed);
    for (QComboBox* box : m_columns)
        connect(box, &QComboBox::currentTextChanged, this, &GridImportDialog::changed);
    connect(m_skip, &QSpinBox::valueChanged, this, [this] {
        updateHeaderNames();
        changed();
    });
    connect(m_decimalComma, &QCheckBox::toggled, this, [this] {
        updateHeaderNames();
        changed();
    });
    for (QLineEdit* edit : {m_xAxis, m_yAxis, m_variable, m_xDimension})
        connect(edit, &QLineEdit::textChanged, this, &GridImportDialog::changed);
    readNow();
}

GridImportDialog::~GridImportDialog() = default;

void GridImportDialog::changed()
{
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(false);
    m_timer.start();
}

void GridImportDialog::updateHeaderNames()
{
    // The fields of the first line after the skipped ones that is no comment.
    const QList<QByteArray> lines = m_head.split('\n');
    m_names.clear();
    for (qsizetype i = m_skip->value(); i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.trimmed().isEmpty() || line.trimmed().startsWith('#'))
            continue;
        QVector<GridFieldSplitter::Field> fields;
        GridFieldSplitter::split(line.constBegin(), line.constEnd(), fields,
                                 !m_decimalComma->isChecked());
        for (const GridFieldSplitter::Field& field : fields)
            m_names << GridFieldSplitter::text(field);
        break;
    }
    for (QComboBox* box : m_columns) {
        const QString kept = box->currentText();
        const QSignalBlocker quiet(box);
        box->clear();
        box->addItem(QString());
        box->addItems(m_names);
        box->setCurrentText(kept);
    }
}

GridFile::Options GridImportDialog::built(QString* error) const
{
    GridFile::Options options;
    options.layout = GridFile::Layout(m_layout->currentData().toInt());
    const auto take = [&](const char* name, const QString& value) {
        return error->isEmpty() &&
               GridReadOptions::take(options, QString::fromLatin1(name), value,
                                     GridReadOptions::Spelling::CommandLine, error);
    };
    error->clear();
    QStringList columns;
    for (QComboBox* box : m_columns)
        columns << box->currentText().trimmed();
    if (!columns.join(QString()).isEmpty())
        GridReadOptions::takeColumns(options, columns, GridReadOptions::Spelling::CommandLine,
                                     error);
    take("skip", QString::number(m_skip->value()));
    take("decimal", m_decimalComma->isChecked() ? QStringLiteral(",") : QStringLiteral("."));
    if (!m_xAxis->text().trimmed().isEmpty())
        take("x-axis", m_xAxis->text().trimmed());
    if (!m_yAxis->text().trimmed().isEmpty())
        take("y-axis", m_yAxis->text().trimmed());
    take("variable", m_variable->text().trimmed());
    take("x-dimension", m_xDimension->text().trimmed());
    return options;
}

GridFile::Options GridImportDialog::options() const
{
    QString error;
    return built(&error);
}

QString GridImportDialog::optionsError() const
{
    QString error;
    built(&error);
    return error;
}

QString GridImportDialog::previewText() const
{
    return m_preview->toPlainText();
}

QString GridImportDialog::gridText() const
{
    return m_grid->text();
}

void GridImportDialog::readNow()
{
    m_timer.stop();
    QString error;
    const GridFile::Options options = built(&error);
    m_readsGrid = false;
    QString text;
    if (!error.isEmpty()) {
        text = error;
    } else {
        GridFile::Result result;
        try {
            result = GridFile::read(m_fileName, options);
        } catch (const std::bad_alloc&) {
            result.error = GridFile::Error::Unreadable;
            result.message =
                QStringLiteral("%1: not enough memory to read this grid").arg(m_fileName);
        }
        m_readsGrid = result.ok();
        if (result.ok()) {
            const DataGrid& grid = result.grid;
            text = QStringLiteral("Reads %1 and %2 (%3 layout)")
                       .arg(axisText(grid.xValues(), "x"), axisText(grid.yValues(), "y"),
                            GridFile::layoutName(result.layout));
            if (!grid.xName().isEmpty() || !grid.yName().isEmpty())
                text += QStringLiteral("; x is %1, y is %2")
                            .arg(LabelText::of(grid.xName()), LabelText::of(grid.yName()));
            text += QLatin1Char('.');
        } else {
            text = result.message;
        }
    }
    m_grid->setStyleSheet(m_readsGrid ? QStringLiteral("QLabel { color: #1e5a1e; }")
                                      : QStringLiteral("QLabel { color: #8e1b1b; }"));
    m_grid->setText(LabelText::of(text, 600));
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(m_readsGrid);
}
