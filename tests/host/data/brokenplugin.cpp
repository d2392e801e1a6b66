// A plug-in with one deliberate fault, chosen by a compile definition; the loader
// must refuse each with its own reason.

#include "buildkey.h"

#include <QObject>

#if defined(BROKEN_PATTERN)
#define RECORD_PATTERN "pattern=SOMETHING_ELSE"
#else
#define RECORD_PATTERN "pattern=QT_PLUGIN_VERIFICATION_DATA"
#endif

#if defined(BROKEN_VERSION)
#define RECORD_VERSION "version=5.2.0"
#elif defined(NEWER_VERSION)
#define RECORD_VERSION "version=4.9.1"
#else
#define RECORD_VERSION "version=4.6.0"
#endif

#if defined(BROKEN_DEBUG)
#define RECORD_DEBUG "debug=true"
#else
#define RECORD_DEBUG "debug=false"
#endif

#if defined(BROKEN_BUILDKEY)
#define RECORD_BUILDKEY "buildkey=sparc solaris sunpro-5"
#else
#define RECORD_BUILDKEY "buildkey=" TOLMARA_BUILD_KEY
#endif

#if !defined(NO_ENTRY_POINTS)
extern "C" Q_DECL_EXPORT const char* qt_plugin_query_verification_data()
{
    return RECORD_PATTERN "\n" RECORD_VERSION "\n" RECORD_DEBUG "\n" RECORD_BUILDKEY;
}

extern "C" Q_DECL_EXPORT QObject* qt_plugin_instance()
{
    // A plain QObject: it offers no filter factory interface.
    static QObject* instance = new QObject;
    return instance;
}
#else
extern "C" Q_DECL_EXPORT int some_other_function()
{
    return 42;
}
#endif
