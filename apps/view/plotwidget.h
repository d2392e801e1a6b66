#ifndef TOLMARA_PLOTWIDGET_H
#define TOLMARA_PLOTWIDGET_H

#include <QString>
#include <QVector>
#include <QWidget>

/**
 * A line plot of one curve, painted by hand: values against an axis, with ticks,
 * a grid and a title. Non-finite values break the line. Without a curve the widget
 * shows a short text in its middle.
 */
class PlotWidget : public QWidget
{
    Q_OBJECT
public:
    explicit PlotWidget(QWidget* parent = nullptr);
    ~PlotWidget() override;

    /** Plots @p values against @p positions (same length), titled @p title. */
    void setCurve(const QString& title, const QString& axisName, const QVector<double>& positions,
                  const QVector<double>& values);
    /** Drops the curve and shows @p text instead. */
    void setText(const QString& text);

    QString title() const { return m_title; }
    int pointCount() const { return int(m_values.size()); }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    QString m_axisName;
    QString m_text;
    QVector<double> m_positions;
    QVector<double> m_values;
};

#endif
