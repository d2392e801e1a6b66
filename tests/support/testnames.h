#ifndef TOLMARA_TESTNAMES_H
#define TOLMARA_TESTNAMES_H

#include <string>

/** Names of parameterised test rows, made from the rows' labels. */
class TestNames
{
public:
    /**
     * @p label as a GoogleTest name: each run of characters other than letters and
     * digits becomes one "_" ("a z value, too large" gives "a_z_value_too_large").
     */
    static std::string fromLabel(const std::string& label);

    /** For INSTANTIATE_TEST_SUITE_P: the row's name from the label in its field "name". */
    template <typename ParamInfo> std::string operator()(const ParamInfo& info) const
    {
        return fromLabel(info.param.name);
    }
};

#endif
