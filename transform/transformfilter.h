#ifndef TOLMARA_TRANSFORMFILTER_H
#define TOLMARA_TRANSFORMFILTER_H

#include "datafilter.h"
#include "filterdescription.h"
#include "formvalues.h"
#include "gridtransform.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <muParser.h>

#include <map>
#include <string>
#include <vector>

class QLabel;

/**
 * The "Transform the data" filter: gives every grid point a new z computed by a formula
 * from the point's x, y and z and the variables that earlier filters defined. An
 * optional range expression limits the change: where it is zero, z stays.
 *
 * The filter changes the grid, not the variable table: the host runs it through its
 * GridTransform face; it describes itself (FilterDescription) and is told the names of
 * the table it will see without being applied (FormValues). It is never copied or moved: its
 * parsers hold the addresses of its scratch doubles, and an open settings form holds the addresses
 * of its parsers.
 */
class TransformFilter : public QObject,
                        public DataFilter,
                        public GridTransform,
                        public FilterDescription,
                        public FormValues
{
    Q_OBJECT
    Q_INTERFACES(DataFilter GridTransform)

public:
    TransformFilter();
    ~TransformFilter() override;

    void serializeToXml(QXmlStreamWriter* writer, const QString& tagName) override;
    void serializeAttributes(QXmlStreamWriter* writer) override;
    void serializeComponents(QXmlStreamWriter* writer) override;
    void unserializeFromXml(QXmlStreamReader* reader) override;
    void unserializeAttribute(const QXmlStreamAttribute& attribute) override;
    void unserializeComponent(QXmlStreamReader* reader) override;

    /** "transform " followed by the formula. */
    QString name() const override;

    /**
     * Checks the formula, the range and the variables they use as transformGrid() does
     * and defines nothing; a host that does not know GridTransform learns of errors, and
     * a host that does tells the form's editors which names the table will hold. A call
     * with an empty grid and an empty table (a host taking over the form's values) keeps
     * the names offered before.
     */
    void apply(const DataGrid& grid, VariableMap& variables) override;
    QWidget* createWidget() override;

    DataGrid transformGrid(const DataGrid& grid, const VariableMap& variables) override;

    QStringList attributes() const override;
    QStringList elements() const override;
    QVector<Expression> expressions() const override;
    QString definedVariable() const override;
    Averaging averaging() const override;

    /** The editors change the parsers as they are typed in: nothing is left to take. */
    void takeFormValues() override;
    /** Binds the names of @p variables the expressions can use, for the editors. */
    void offerVariables(const VariableMap& variables) override;

    /** The formula and the range as the user wrote them, without the parser's blank. */
    QString formula() const;
    QString range() const;
    void setFormula(const QString& formula);
    void setRange(const QString& range);

    /**
     * The variables of the table the filter last ran with that its expressions can
     * name, each with its kind and length ("baseline: f(y), 48 values"). Between runs
     * the parsers keep these names bound, so the form's editors accept them.
     */
    QStringList offeredVariables() const { return m_offered; }

private:
    friend class TransformForm;

    void noteVariables(const VariableMap& variables);
    // Binds the names offered last that a run left unbound, for the editors only, and
    // has the editors check their expressions again.
    void offerToEditors();

    mu::Parser m_formulaParser;
    mu::Parser m_rangeParser;
    double m_x = 0;
    double m_y = 0;
    double m_z = 0;
    // The doubles the table's variables are bound to; std::map keeps each at one address.
    std::map<std::string, double> m_slots;
    QStringList m_offered;
    std::vector<std::string> m_offeredNames;

    // The newest form's list of variables, owned by the form.
    QPointer<QLabel> m_variablesLabel;
};

#endif
