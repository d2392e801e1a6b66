#include "moduleerror.h"

ModuleError::ModuleError(Kind kind, const QString& message)
    : std::runtime_error(message.toStdString()), kind(kind), message(message)
{
}
