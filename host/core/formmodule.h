#ifndef TOLMARA_FORMMODULE_H
#define TOLMARA_FORMMODULE_H

#include "buildkey.h"
#include "tolmaracore_export.h"

#include <QString>
#include <QtGlobal>

#include <cstddef>

/**
 * Where a plug-in's settings forms come from. A plug-in links Qt Core only; its forms,
 * which need Qt Widgets, live in a form module of their own, loaded the first time a
 * form is wanted. So a program that only runs filters (the runner, the Python module)
 * never maps Qt's GUI libraries, and the viewer gets every form as before.
 *
 * The form module of the plug-in file DIR/NAME is DIR/forms/NAME, found from the path
 * of the loaded plug-in itself (never from the current directory or the environment).
 * It exports one function, tolmara_form_offer() (TOLMARA_EXPORT_FORM), giving the kind's
 * table of form operations: plain function pointers over the filter. The filter reaches
 * its form through that table only (TOLMARA_PLUGIN_FORM defines how it finds it). The
 * form's code only reads and writes the filter's data members, as the filter's friend,
 * and connects to its slots by name; it calls none of the filter's functions. So the
 * filter's code, virtual table, type information and meta-object exist once, in the
 * plug-in, and no cast across two copies can fail. The form module is linked with
 * --no-undefined and without the filter's library, so a call into the filter's code
 * fails its link.
 *
 * A programme or test that links a kind's form library itself reaches the form directly;
 * nothing is loaded then.
 */
class TOLMARACORE_EXPORT FormModule
{
public:
    /** What a form module offers: checked against the plug-in that loads it. */
    struct Offer
    {
        const char* kind;       ///< the filter kind's tag
        const char* buildKey;   ///< the build key it was built with
        std::size_t filterSize; ///< sizeof the filter class it was compiled against
        const void* calls;      ///< the kind's table of form operations
    };

    /**
     * The form module's file for the loaded library that holds @p address (any function
     * or object of a plug-in): "forms/" and the library's file name, beside it. Empty
     * when no loaded library holds the address.
     */
    static QString fileFor(const void* address);

    /**
     * The table of form operations of kind @p kind, from the form module of the plug-in
     * that holds @p address, loaded on the first call. Null when the module is missing,
     * does not load, or was built for another kind, build or filter layout; lastError()
     * then says why, naming the file.
     */
    static const void* calls(const void* address, const char* kind, std::size_t filterSize);

    /** Why this thread's last calls() failed, naming the file; empty if it did not. */
    static QString lastError();
    /** Forgets this thread's last failure. */
    static void clearError();
};

/**
 * Defines a form module's one entry point: tolmara_form_offer(), which gives @p table,
 * the form operations of kind @p kind over @p FilterClass. Use it once, in a source
 * file that only the form module compiles.
 */
#define TOLMARA_EXPORT_FORM(kind, FilterClass, table)                                              \
    extern "C" Q_DECL_EXPORT const FormModule::Offer* tolmara_form_offer()                         \
    {                                                                                              \
        static const FormModule::Offer offer{kind, TOLMARA_BUILD_KEY, sizeof(FilterClass),         \
                                             &(table)};                                            \
        return &offer;                                                                             \
    }

/**
 * Defines @p FormClass::reach() in a plug-in that holds no form code: the table of form
 * operations comes from the plug-in's form module (FormModule::calls()), found from the
 * address of an object of the plug-in. Null, with FormModule::lastError(), when it
 * cannot be had. Use it once, in a source file of the plug-in module only.
 */
#define TOLMARA_PLUGIN_FORM(FormClass, FilterClass, kind)                                          \
    const FormClass::Calls* FormClass::reach()                                                     \
    {                                                                                              \
        static const char inThisPlugin = 0;                                                        \
        return static_cast<const FormClass::Calls*>(                                               \
            FormModule::calls(&inThisPlugin, kind, sizeof(FilterClass)));                          \
    }

#endif
