#ifndef TOLMARA_PLUGINEXPORT_H
#define TOLMARA_PLUGINEXPORT_H

#include "buildkey.h"

#include <QObject>
#include <QPointer>

// The verification record every plug-in of this host carries: four lines joined by
// line feeds, no line feed after the last. The loader finds it in the library's file by
// its first line before it loads anything.
#define TOLMARA_VERIFICATION_RECORD                                                                \
    "pattern=QT_PLUGIN_VERIFICATION_DATA\n"                                                        \
    "version=4.6.0\n"                                                                              \
    "debug=false\n"                                                                                \
    "buildkey=" TOLMARA_BUILD_KEY

/**
 * Defines a plug-in library's two entry points, exported under their plain names, as
 * Qt 4's Q_EXPORT_PLUGIN2 did: qt_plugin_query_verification_data() gives the record,
 * qt_plugin_instance() the one plug-in object, a @p FactoryClass made on the first call
 * and kept in a guarded pointer. The library never deletes that object; when the host
 * does, the pointer becomes null and the next call makes a new one. Use it once, in one
 * source file of the library.
 */
#define TOLMARA_EXPORT_PLUGIN(FactoryClass)                                                        \
    extern "C" Q_DECL_EXPORT const char* qt_plugin_query_verification_data()                       \
    {                                                                                              \
        return TOLMARA_VERIFICATION_RECORD;                                                        \
    }                                                                                              \
    extern "C" Q_DECL_EXPORT QObject* qt_plugin_instance()                                         \
    {                                                                                              \
        static QPointer<QObject> pointer;                                                          \
        if (!pointer)                                                                              \
            pointer = new FactoryClass;                                                            \
        return pointer.data();                                                                     \
    }

#endif
