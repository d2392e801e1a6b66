#ifndef TOLMARA_RANGEVARIABLEFILTERINSPECTOR_H
#define TOLMARA_RANGEVARIABLEFILTERINSPECTOR_H

#include "rangevariablefilter.h"

// Lets the tests and fuzz harnesses reach the filter's private state where no public
// face shows it: above all the scratch doubles its parsers are bound to. Everything else
// is set up through the filter's record and looked at through its record, its form and
// applying it (TestFilters).
class RangeVariableFilterInspector
{
public:
    static QString& variableName(RangeVariableFilter& f) { return f.variableName; }
    static qint32& variableType(RangeVariableFilter& f) { return f.variableType; }
    static qint32& definitionType(RangeVariableFilter& f) { return f.definitionType; }
    static QString& pastedText(RangeVariableFilter& f) { return f.pastedText; }
    static QVector<double>& pastedValues(RangeVariableFilter& f) { return f.pastedValues; }
    static mu::Parser& rangeParser(RangeVariableFilter& f) { return f.rangeParser; }
    static mu::Parser& valueParser(RangeVariableFilter& f) { return f.valueParser; }
    static double& currentX(RangeVariableFilter& f) { return f.currentX; }
    static double& currentY(RangeVariableFilter& f) { return f.currentY; }
    static double& currentZ(RangeVariableFilter& f) { return f.currentZ; }

    static QComboBox* typeSelector(RangeVariableFilter& f) { return f.typeSelector; }
    static QLineEdit* nameEdit(RangeVariableFilter& f) { return f.nameEdit; }
    static QFormLayout* formLayout(RangeVariableFilter& f) { return f.formLayout; }
};

#endif
