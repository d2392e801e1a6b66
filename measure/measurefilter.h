#ifndef TOLMARA_MEASUREFILTER_H
#define TOLMARA_MEASUREFILTER_H

#include "datafilter.h"
#include "filterdescription.h"
#include "formvalues.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <muParser.h>

#include <memory>

class MeasureRun;
class QComboBox;
class QLineEdit;

/**
 * The "Measure a region" filter: stores one named variable in the host's variable table
 * each time it is applied, a statistic (MeasureStatistic: mean, median, std, integral,
 * ...) of the value expression over the grid points the range expression selects, NaN
 * values left out, per y value, per x value or over the whole grid (MeasureRun).
 *
 * It describes itself to the host (FilterDescription) and lets the host take over its
 * form's values without applying it (FormValues). It is never copied or moved: its
 * parsers hold the addresses of its scratch doubles, and an open form those of its
 * parsers.
 */
class MeasureFilter : public QObject, public DataFilter, public FilterDescription, public FormValues
{
    Q_OBJECT
    Q_INTERFACES(DataFilter)

public:
    MeasureFilter();
    ~MeasureFilter() override;

    void serializeToXml(QXmlStreamWriter* writer, const QString& tagName) override;
    void unserializeFromXml(QXmlStreamReader* reader) override;
    void unserializeComponent(QXmlStreamReader* reader) override;

    /** "measure " followed by the variable name. */
    QString name() const override;

    /**
     * Measures and inserts the variable. A statistic that is none of ours, or argmax and
     * argmin as one number, raise mu::ParserError, the first with the list of statistics;
     * the table is then unchanged.
     */
    void apply(const DataGrid& grid, VariableMap& variables) override;
    QWidget* createWidget() override;

    QStringList attributes() const override;
    QStringList elements() const override;
    QVector<Expression> expressions() const override;
    QString definedVariable() const override;
    Averaging averaging() const override;

    /** Takes over the open form's name, statistic and type. */
    void takeFormValues() override;
    /** Range and value expressions cannot use variables: nothing to offer. */
    void offerVariables(const VariableMap& variables) override;

    QString variableName() const { return m_name; }
    /** The statistic's name as stored; it may name no statistic until applied. */
    QString statistic() const { return m_statistic; }
    /** The stored type: 0 a function of y, 1 a function of x, 2 one number. */
    int type() const { return m_type; }
    /** The expressions as the user wrote them, without the parser's blank. */
    QString range() const;
    QString value() const;

    /** The units a result of @p statistic has, from those of the value it measures. */
    static ResultUnits resultUnits(const QString& statistic);

private:
    friend class MeasureForm;

    mu::Parser m_rangeParser;
    mu::Parser m_valueParser;
    QString m_name;
    QString m_statistic;
    int m_type = 0;
    double m_x = 0;
    double m_y = 0;
    double m_z = 0;
    std::unique_ptr<MeasureRun> m_run; ///< kept between applies, with its buffers

    // The newest form's widgets, owned by the form.
    QPointer<QLineEdit> m_nameEdit;
    QPointer<QComboBox> m_statisticSelector;
    QPointer<QComboBox> m_typeSelector;
};

#endif
