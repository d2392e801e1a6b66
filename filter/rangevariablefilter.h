#ifndef TOLMARA_RANGEVARIABLEFILTER_H
#define TOLMARA_RANGEVARIABLEFILTER_H

#include "datafilter.h"
#include "filterdescription.h"
#include "formvalues.h"

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QVector>

#include <muParser.h>

class QComboBox;
class QFormLayout;
class QLineEdit;
class QTextEdit;
class ParserWidget;

/**
 * The "Define a variable" filter: stores one named variable in the host's variable
 * table each time it is applied, either the value expression averaged over the grid
 * points that the range expression selects, or numbers typed or pasted by the user.
 *
 * The filter describes itself to the host (FilterDescription) and lets the host take
 * over its form's values without applying it (FormValues).
 *
 * The filter is never copied or moved: its parsers hold the addresses of its scratch
 * doubles, and an open settings form holds the addresses of its parsers.
 */
class RangeVariableFilter : public QObject,
                            public DataFilter,
                            public FilterDescription,
                            public FormValues
{
    Q_OBJECT
    Q_INTERFACES(DataFilter)

public:
    /** What kind of variable the filter defines; also the type selector's entry. */
    enum VariableType
    {
        AveragedOverX = 0,
        AveragedOverY = 1,
        SingleValue = 2
    };
    /** Where the values come from; also the definition-type selector's entry. */
    enum DefinitionType
    {
        AverageData = 0,
        PastedValues = 1
    };

    RangeVariableFilter();
    ~RangeVariableFilter() override;

    void serializeToXml(QXmlStreamWriter* writer, const QString& tagName) override;
    void unserializeFromXml(QXmlStreamReader* reader) override;
    void unserializeComponent(QXmlStreamReader* reader) override;

    /** "define " followed by the variable name. */
    QString name() const override;

    void apply(const DataGrid& grid, VariableMap& variables) override;
    QWidget* createWidget() override;

    QStringList attributes() const override;
    QStringList elements() const override;
    QVector<Expression> expressions() const override;
    QString definedVariable() const override;
    Averaging averaging() const override;
    QVector<qint64> selectedCounts() const override;
    NanCounts nanCounts() const override;

    /** Takes over the open form's name, variable type and definition type. */
    void takeFormValues() override;
    /** Range and value expressions cannot use variables: nothing to offer. */
    void offerVariables(const VariableMap& variables) override;

private Q_SLOTS:
    void changeDefinitionType();
    void textChanged();

private:
    friend class RangeVariableForm;
    friend class RangeVariableFilterInspector; // tests read the private state

    void averageData(const DataGrid& grid, VariableMap& variables);
    void assignPastedValues(VariableMap& variables);
    void parsePastedText();

    // Widgets of the settings form, owned by the form; set by createWidget().
    QComboBox* typeSelector = nullptr;
    QComboBox* definitionTypeSelector = nullptr;
    QLineEdit* nameEdit = nullptr;
    QTextEdit* valuesEdit = nullptr;
    QString pastedText;
    QVector<double> pastedValues;
    QVector<qint64> lastCounts; ///< the points selected per result value at the last apply
    NanCounts lastNans;         ///< the last apply's NaN values per row, where it counted them
    ParserWidget* rangeEditor = nullptr;
    ParserWidget* valueEditor = nullptr;
    QFormLayout* formLayout = nullptr;
    qint32 variableType = AveragedOverX;
    qint32 definitionType = AverageData;
    mu::Parser rangeParser;
    mu::Parser valueParser;
    QString variableName;
    double currentX = 0;
    double currentY = 0;
    double currentZ = 0;

    // The connections of the newest form's widgets to the two slots, so that building
    // a new form can cut those of an older one that still exists.
    QMetaObject::Connection m_definitionTypeConnection;
    QMetaObject::Connection m_valuesConnection;
};

#endif
