#ifndef TOLMARA_PLOTWIDGET_H
#define TOLMARA_PLOTWIDGET_H

#include <QColor>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <functional>

class PlotChartView;
class QChart;
class QLabel;
class QStackedLayout;
class QToolButton;

/**
 * The line plot of the viewer (Qt Charts): one or more curves against one axis, each
 * drawn in ascending axis order whatever order its points came in, broken where a
 * value is not finite (or, on a logarithmic axis, not positive). Linear or logarithmic
 * axes; zoom, pan and reset (PlotChartView); a cursor readout; export of the plot as
 * PNG or SVG and of the curves as CSV. Without curves the widget shows a short text.
 */
class PlotWidget : public QWidget
{
    Q_OBJECT
public:
    struct Curve
    {
        QString name;
        QVector<double> positions;
        QVector<double> values;
    };

    explicit PlotWidget(QWidget* parent = nullptr);
    ~PlotWidget() override;

    /**
     * Plots @p curves (each with as many positions as values; extra ones are dropped)
     * against @p axisName, titled @p title, the values axis named @p valueName.
     */
    void setCurves(const QString& title, const QString& axisName, const QString& valueName,
                   const QVector<Curve>& curves);
    /** One curve, named by @p valueName. */
    void setCurve(const QString& title, const QString& axisName, const QVector<double>& positions,
                  const QVector<double>& values, const QString& valueName = QString());
    /** Drops the curves and shows @p text instead. */
    void setText(const QString& text);

    QString title() const { return m_title; }
    QString axisName() const { return m_axisName; }
    QString valueName() const { return m_valueName; }
    QString text() const { return m_text; }
    /** What the plot cannot show of its curves (infinite values), or empty. */
    QString warning() const { return m_warning; }
    /** The tick labels of the linear axes, as drawn (NiceTicks values and texts). */
    QStringList tickTexts() const;
    /** The curves shown, each sorted by position. */
    const QVector<Curve>& curves() const { return m_curves; }
    /** The points of all curves. */
    int pointCount() const;
    QChart* chart() const { return m_chart; }
    QString readout() const;

    void setLogarithmic(Qt::Orientation axis, bool logarithmic);
    bool isLogarithmic(Qt::Orientation axis) const;

    /** Writes the plot as shown to @p fileName; false with @p error on failure. */
    bool exportPng(const QString& fileName, QString* error) const;
    bool exportSvg(const QString& fileName, QString* error) const;
    /**
     * Writes the curves, one row per position, one column per curve; with a provenance
     * set, also its record as JSON beside them (FILE.provenance.json).
     */
    bool exportCsv(const QString& fileName, QString* error) const;
    /** What makes the record of the curves written beside a CSV export (JSON text). */
    void setProvenance(std::function<QByteArray()> record) { m_provenance = std::move(record); }
    /** Writes by the suffix of @p fileName: .png, .svg or .csv. */
    bool exportTo(const QString& fileName, QString* error) const;

    static QColor curveColour(int index);

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

public Q_SLOTS:
    void resetZoom();
    /** Asks for a file and writes the plot or the curves into it. */
    void chooseExport();

Q_SIGNALS:
    /** An export chosen in the widget failed or succeeded; the text says what happened. */
    void exported(bool ok, const QString& message);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    // The title, on as many lines as the plot's width needs.
    void showTitle();
    void showReadout(const QPointF& position);

    QString m_title;
    QString m_axisName;
    std::function<QByteArray()> m_provenance;
    QString m_valueName;
    QString m_text;
    QVector<Curve> m_curves;
    QString m_warning;
    // What the chart's values were divided by (chartScale()), per axis.
    double m_xScale = 1;
    double m_yScale = 1;
    bool m_logX = false;
    bool m_logY = false;

    QChart* m_chart;
    PlotChartView* m_view;
    QLabel* m_readout;
    QLabel* m_empty;
    QStackedLayout* m_stack = nullptr;
    QToolButton* m_logXButton;
    QToolButton* m_logYButton;
};

#endif
