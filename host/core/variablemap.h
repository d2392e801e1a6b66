#ifndef TOLMARA_VARIABLEMAP_H
#define TOLMARA_VARIABLEMAP_H

#include "variable.h"

#include <QMap>
#include <QString>

/** The host's table of variables. Inserting a name already present replaces its value. */
using VariableMap = QMap<QString, Variable>;

#endif
