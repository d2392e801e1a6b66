#ifndef TOLMARA_BASELINEFILTER_H
#define TOLMARA_BASELINEFILTER_H

#include "baselinerecord.h"
#include "baselinesettings.h"
#include "datafilter.h"
#include "filterdescription.h"
#include "formvalues.h"
#include "gridtransform.h"
#include "slicepreview.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <muParser.h>

#include <map>
#include <string>
#include <vector>

class QWidget;

/**
 * The "Fit a baseline" filter: fits a baseline to each spectrum of the grid (each y
 * value's row, or each x value's column) by one method (BaselineFitter) through the
 * points a range expression selects, and leaves z less the baseline, or the baseline
 * itself, for the filters after it. NaN points are left out of the fit and stay NaN.
 *
 * The filter changes the grid, not the variable table: the host runs it through its
 * GridTransform face; it describes itself (FilterDescription) and is told the names of
 * the table it will see (FormValues); while its form is edited it shows the baseline of
 * one spectrum with its settings as they stand (SlicePreview). It is never copied or moved: its
 * parser holds the addresses of its scratch doubles, and an open settings form holds its address.
 */
class BaselineFilter : public QObject,
                       public DataFilter,
                       public GridTransform,
                       public FilterDescription,
                       public FormValues,
                       public SlicePreview
{
    Q_OBJECT
    Q_INTERFACES(DataFilter GridTransform)

public:
    BaselineFilter();
    ~BaselineFilter() override;

    void serializeToXml(QXmlStreamWriter* writer, const QString& tagName) override;
    void serializeAttributes(QXmlStreamWriter* writer) override;
    void serializeComponents(QXmlStreamWriter* writer) override;
    /**
     * Reads the record; an unknown method, direction or output, or a parameter the
     * method does not take or cannot read, is refused (mu::ParserError naming the
     * attribute and what it may be) and leaves the filter as it was.
     */
    void unserializeFromXml(QXmlStreamReader* reader) override;
    void unserializeAttribute(const QXmlStreamAttribute& attribute) override;
    void unserializeComponent(QXmlStreamReader* reader) override;

    /** "baseline " followed by the method's name. */
    QString name() const override;

    /**
     * Checks the range and the variables it uses as transformGrid() does and fits
     * nothing; a host that does not know GridTransform learns of errors. A call with an
     * empty grid and an empty table keeps the names offered before.
     */
    void apply(const DataGrid& grid, VariableMap& variables) override;
    QWidget* createWidget() override;

    /**
     * The grid with each spectrum's z less its baseline (or the baseline). A spectrum
     * the method cannot fit (too few usable points) fails the whole grid with a
     * mu::ParserError naming the spectrum.
     */
    DataGrid transformGrid(const DataGrid& grid, const VariableMap& variables) override;

    QStringList attributes() const override;
    QStringList elements() const override;
    QVector<Expression> expressions() const override;
    QString definedVariable() const override;
    Averaging averaging() const override;
    /** The method's need: degree + 1 points for poly, 2 for asls, 1 for a rubber band. */
    Fitting fitting() const override;

    /** The form's controls change the filter as they are used: nothing is left to take. */
    void takeFormValues() override;
    /** Binds the names of @p variables the range can use, for its editor. */
    void offerVariables(const VariableMap& variables) override;

    /** The filter's `along`. */
    Along previewAlong() const override;
    /**
     * The baseline of one spectrum (curve "baseline"), fitted through the points the range
     * selects on it, as transformGrid() fits it with `output="baseline"`; or, where it
     * cannot be fitted, the message transformGrid() fails with. The range is evaluated on
     * the spectrum's points at once; the task fits.
     */
    Task previewTask(const DataGrid& grid, const VariableMap& variables, Along along,
                     int index) override;

    const BaselineSettings& settings() const { return m_settings; }
    /** Takes @p settings when check() accepts them; returns check()'s text. */
    std::string setSettings(const BaselineSettings& settings);
    BaselineRecord::Along along() const { return m_along; }
    void setAlong(BaselineRecord::Along along) { m_along = along; }
    BaselineRecord::Output output() const { return m_output; }
    void setOutput(BaselineRecord::Output output) { m_output = output; }
    /** The range as the user wrote it, without the parser's blank. */
    QString range() const;
    void setRange(const QString& range);

private:
    friend class BaselineForm;

    // Fits every spectrum of @p grid into @p out (one value per grid point).
    void fitSpectra(const DataGrid& grid, const VariableMap& variables, QVector<double>& out);
    // How messages name spectrum @p index of @p grid: "the spectrum at y = 2 (row 3 of 5)".
    static QString spectrumName(const DataGrid& grid, bool alongX, int index);
    void noteVariables(const VariableMap& variables);
    void offerToEditor();
    // The text to write for the parameter @p key, @p written in the shortest form.
    QString typedParameter(const QString& key, const QString& written) const;

    BaselineSettings m_settings;
    // The parameters' texts as the record held them.
    QHash<QString, QString> m_typedParameters;
    BaselineRecord::Along m_along = BaselineRecord::Along::X;
    BaselineRecord::Output m_output = BaselineRecord::Output::Subtract;
    mu::Parser m_rangeParser;
    double m_x = 0;
    double m_y = 0;
    double m_z = 0;
    // The doubles the table's variables are bound to; std::map keeps each at one address.
    std::map<std::string, double> m_slots;
    std::vector<std::string> m_offeredNames;

    // The newest form (a widget), owned by the host.
    QPointer<QObject> m_form;
};

#endif
