#ifndef TOLMARA_OPENFILELIMIT_H
#define TOLMARA_OPENFILELIMIT_H

#include "tolmaraio_export.h"

#include <QString>

/**
 * Whether the process has run out of file descriptors. Without one no plug-in can be
 * opened and a folder lists as empty, which would otherwise read as "no plug-in there".
 */
class TOLMARAIO_EXPORT OpenFileLimit
{
public:
    /**
     * True when no file can be opened now for want of a descriptor (EMFILE, ENFILE);
     * @p text then says so, with the limit: "too many open files (the limit of this
     * process is 16 open files; ulimit -n raises it)".
     */
    static bool reached(QString* text);
};

#endif
