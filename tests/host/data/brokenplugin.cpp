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

#if defined(BROKEN_BUILDKEY) || defined(ABORTING_CONSTRUCTOR)
#define RECORD_BUILDKEY "buildkey=sparc solaris sunpro-5"
#else
#define RECORD_BUILDKEY "buildkey=" TOLMARA_BUILD_KEY
#endif

#if defined(ABORTING_CONSTRUCTOR)
#include <cstdlib>
// Built for another host, and it ends any process that runs its code: the loader
// must refuse it without loading it.
namespace {
struct Aborts
{
    Aborts() { std::abort(); }
};
const Aborts aborts;
} // namespace
#endif

#if defined(UNRESOLVED_SYMBOL)
// Defined nowhere: with lazy binding the first call would end the process with
// "symbol lookup error".
extern "C" QObject* tolmara_function_nobody_defines();
#endif

#if !defined(NO_ENTRY_POINTS)
extern "C" Q_DECL_EXPORT const char* qt_plugin_query_verification_data()
{
    return RECORD_PATTERN "\n" RECORD_VERSION "\n" RECORD_DEBUG "\n" RECORD_BUILDKEY;
}

extern "C" Q_DECL_EXPORT QObject* qt_plugin_instance()
{
#if defined(UNRESOLVED_SYMBOL)
    return tolmara_function_nobody_defines();
#endif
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
