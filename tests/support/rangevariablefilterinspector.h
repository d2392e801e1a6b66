#ifndef TOLMARA_RANGEVARIABLEFILTERINSPECTOR_H
#define TOLMARA_RANGEVARIABLEFILTERINSPECTOR_H

#include "rangevariablefilter.h"

// Lets the tests read and set the filter's private state and call its private steps.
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
    static void parsePastedText(RangeVariableFilter& f) { f.parsePastedText(); }

    static QComboBox* typeSelector(RangeVariableFilter& f) { return f.typeSelector; }
    static QComboBox* definitionTypeSelector(RangeVariableFilter& f)
    {
        return f.definitionTypeSelector;
    }
    static QLineEdit* nameEdit(RangeVariableFilter& f) { return f.nameEdit; }
    static QTextEdit* valuesEdit(RangeVariableFilter& f) { return f.valuesEdit; }
    static ParserWidget* rangeEditor(RangeVariableFilter& f) { return f.rangeEditor; }
    static ParserWidget* valueEditor(RangeVariableFilter& f) { return f.valueEditor; }
    static QFormLayout* formLayout(RangeVariableFilter& f) { return f.formLayout; }
};

#endif
