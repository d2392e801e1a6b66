// A plug-in of the "rangevariable" kind whose filters throw a std::runtime_error, not a
// parser error, while reading their element: the runner must report it as a fault of
// the filter, named, whether the element came from a document or from the command line.

#include "buildkey.h"
#include "datafilter.h"
#include "datafilterfactory.h"

#include <QObject>

#include <stdexcept>

namespace {

class ThrowingFilter : public DataFilter
{
public:
    ThrowingFilter() : DataFilter(nullptr) {}
    void unserializeFromXml(QXmlStreamReader*) override
    {
        throw std::runtime_error("this filter cannot read its element");
    }
    void apply(const DataGrid&, VariableMap&) override {}
    QWidget* createWidget() override { return nullptr; }
};

} // namespace

class ThrowingFilterFactory : public QObject, public DataFilterFactory
{
    Q_OBJECT
    Q_INTERFACES(DataFilterFactory)
public:
    QString name() const override { return QStringLiteral("Throwing"); }
    QString tagname() const override { return QStringLiteral("rangevariable"); }
    QString description() const override { return QString(); }
    DataFilter* create() const override { return new ThrowingFilter; }
};

extern "C" Q_DECL_EXPORT const char* qt_plugin_query_verification_data()
{
    return "pattern=QT_PLUGIN_VERIFICATION_DATA\nversion=4.6.0\ndebug=false\n"
           "buildkey=" TOLMARA_BUILD_KEY;
}

extern "C" Q_DECL_EXPORT QObject* qt_plugin_instance()
{
    static QObject* instance = new ThrowingFilterFactory;
    return instance;
}

#include "throwingplugin.moc"
