#ifndef FILTERSETTINGS_H
#define FILTERSETTINGS_H

#include <QByteArray>
#include <QString>

#include <optional>

/**
 * The settings of one filter given on the command line: a "Define a variable" filter
 * (--name, --range, --value, --type, --values) or a "Transform the data" filter
 * (--transform, --range). It becomes a small filter element, so that the filter is
 * read by its own XML reading just as a filter of a document is; settings not given
 * keep the filter's defaults.
 */
class FilterSettings
{
public:
    /**
     * Takes the value of one filter option (its name without the dashes). False, with
     * @p error set, for a value that does not fit or an option given twice.
     */
    bool set(const QString& option, const QString& value, QString* error);

    /** True for the options that configure a filter. */
    static bool isFilterOption(const QString& option);
    /** True for the options that start a new filter (--name, --transform). */
    static bool startsFilter(const QString& option);

    /** The element name of the filter's kind: "rangevariable" or "transform". */
    QString tagName() const;

    /**
     * The element named @p tagName that a filter-chain document would hold for these
     * settings, escaped by the XML writer.
     */
    QByteArray toElement(const QString& tagName) const;

private:
    std::optional<QString> m_name;
    std::optional<QString> m_range;
    std::optional<QString> m_value;
    std::optional<int> m_type;
    std::optional<QString> m_values;
    std::optional<QString> m_formula; // set: a transform filter
};

#endif
