#include "measurestatistic.h"

#include <array>

namespace {

using Kind = MeasureStatistic::Kind;

struct Entry
{
    Kind kind;
    const char* name;
};

// In the order of Kind.
constexpr std::array<Entry, 12> entries = {{
    {Kind::Mean, "mean"},
    {Kind::Sum, "sum"},
    {Kind::Count, "count"},
    {Kind::Min, "min"},
    {Kind::Max, "max"},
    {Kind::Median, "median"},
    {Kind::Std, "std"},
    {Kind::Integral, "integral"},
    {Kind::IntegralAboveLine, "integral_above_line"},
    {Kind::PeakAboveLine, "peak_above_line"},
    {Kind::Argmax, "argmax"},
    {Kind::Argmin, "argmin"},
}};

} // namespace

std::string MeasureStatistic::name(Kind kind)
{
    for (const Entry& entry : entries) {
        if (entry.kind == kind)
            return entry.name;
    }
    return std::string();
}

std::optional<MeasureStatistic::Kind> MeasureStatistic::fromName(std::string_view name)
{
    for (const Entry& entry : entries) {
        if (name == entry.name)
            return entry.kind;
    }
    return std::nullopt;
}

std::vector<std::string> MeasureStatistic::names()
{
    std::vector<std::string> all;
    all.reserve(entries.size());
    for (const Entry& entry : entries)
        all.emplace_back(entry.name);
    return all;
}

std::string MeasureStatistic::unknownMessage(std::string_view name)
{
    std::string message = "unknown statistic \"";
    message.append(name);
    message += "\"; the statistics are ";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0)
            message += ", ";
        message += entries[i].name;
    }
    return message;
}

bool MeasureStatistic::givesCoordinate(Kind kind)
{
    return kind == Kind::Argmax || kind == Kind::Argmin;
}

std::string MeasureStatistic::singleValueRefusal(Kind kind)
{
    if (!givesCoordinate(kind))
        return std::string();
    return "the statistic \"" + name(kind) +
           "\" gives the coordinate of a point along a slice, and one number over the whole "
           "grid has no such axis: measure it as a function of y or of x";
}
