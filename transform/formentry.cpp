// The form module's one entry point, through which the plug-in reaches its form.

#include "formmodule.h"
#include "transformfilter.h"
#include "transformform.h"

TOLMARA_EXPORT_FORM("transform", TransformFilter, TransformForm::calls)
