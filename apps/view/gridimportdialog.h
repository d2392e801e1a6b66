#ifndef TOLMARA_GRIDIMPORTDIALOG_H
#define TOLMARA_GRIDIMPORTDIALOG_H

#include "gridfile.h"

#include <QByteArray>
#include <QDialog>
#include <QString>
#include <QStringList>
#include <QTimer>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;

/**
 * File > Import...: how one grid file is read, with the runner's reader options
 * (GridReadOptions: the same checks and messages): layout, the x, y and z columns by
 * header name, lines to skip, decimal comma, the axes of a bare matrix, NetCDF variable
 * and x dimension. It shows the file's first lines and, a short while after each change,
 * the grid these options read from it (or why they read none); OK only while they read
 * one.
 */
class GridImportDialog : public QDialog
{
    Q_OBJECT
public:
    explicit GridImportDialog(const QString& fileName, const GridFile::Options& options = {},
                              QWidget* parent = nullptr);
    ~GridImportDialog() override;

    /** The options as set; valid when optionsError() is empty. */
    GridFile::Options options() const;
    /** Why the options as set do not fit, or empty. */
    QString optionsError() const;
    /** The header names the columns can be chosen from (the first line after the skipped). */
    QStringList headerNames() const { return m_names; }
    /** The first lines of the file, as shown. */
    QString previewText() const;
    /** What the options read: "301 x values from 500 to 800, ..." or the reader's error. */
    QString gridText() const;
    /** Reads the file with the options now (otherwise done shortly after each change). */
    void readNow();
    /** True when the last read gave a grid. */
    bool readsGrid() const { return m_readsGrid; }

    QComboBox* layoutBox() const { return m_layout; }
    QComboBox* columnBox(int axis) const { return m_columns[axis]; }
    QSpinBox* skipBox() const { return m_skip; }
    QCheckBox* decimalCommaBox() const { return m_decimalComma; }
    QLineEdit* xAxisEdit() const { return m_xAxis; }
    QLineEdit* yAxisEdit() const { return m_yAxis; }
    QLineEdit* variableEdit() const { return m_variable; }
    QLineEdit* xDimensionEdit() const { return m_xDimension; }

    /** The pause after the last change before the file is read again, in milliseconds. */
    static constexpr int pause = 250;

private:
    void changed();
    void updateHeaderNames();
    // @p error gets the first option that does not fit.
    GridFile::Options built(QString* error) const;

    QString m_fileName;
    QByteArray m_head;
    QStringList m_names;
    bool m_readsGrid = false;
    QTimer m_timer;

    QComboBox* m_layout;
    QComboBox* m_columns[3];
    QSpinBox* m_skip;
    QCheckBox* m_decimalComma;
    QLineEdit* m_xAxis;
    QLineEdit* m_yAxis;
    QLineEdit* m_variable;
    QLineEdit* m_xDimension;
    QPlainTextEdit* m_preview;
    QLabel* m_grid;
    QDialogButtonBox* m_buttons;
};

#endif
