// The library's two entry points, found by the host's plug-in loader by their plain
// names: the verification record, and the one plug-in instance.

#include "buildkey.h"
#include "transformfilterfactory.h"

#include <QObject>
#include <QPointer>

namespace {

const char verificationRecord[] = "pattern=QT_PLUGIN_VERIFICATION_DATA\n"
                                  "version=4.6.0\n"
                                  "debug=false\n"
                                  "buildkey=" TOLMARA_BUILD_KEY;

// The instance, kept in a guarded pointer that becomes null when the host deletes the
// object. Made on the first call; the library never deletes the object it points to,
// only the pointer itself when it is unloaded.
QPointer<QObject>& instancePointer()
{
    static QPointer<QObject> pointer;
    return pointer;
}

} // namespace

extern "C" Q_DECL_EXPORT const char* qt_plugin_query_verification_data()
{
    return verificationRecord;
}

extern "C" Q_DECL_EXPORT QObject* qt_plugin_instance()
{
    QPointer<QObject>& pointer = instancePointer();
    if (!pointer)
        pointer = new TransformFilterFactory;
    return pointer.data();
}
