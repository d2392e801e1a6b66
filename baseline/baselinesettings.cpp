#include "baselinesettings.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace {

std::string_view trimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string quoted(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}

std::string keyList(const std::vector<std::string_view>& keys)
{
    std::string list;
    for (std::string_view key : keys)
        list += (list.empty() ? "" : ", ") + std::string(key);
    return list;
}

// The whole of @p text as a number in the C locale's form (std::from_chars knows no
// locale): an empty text if it is one, else why not. A leading '+' is read too, as
// strtod reads it.
std::string readNumber(std::string_view text, double* value)
{
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
        if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
            return "not a number";
    }
    const char* end = digits.data() + digits.size();
    const std::from_chars_result read = std::from_chars(digits.data(), end, *value);
    if (read.ec == std::errc::result_out_of_range && read.ptr == end)
        return "out of the range of a double";
    if (digits.empty() || read.ec != std::errc() || read.ptr != end)
        return "not a number";
    return {};
}

// A whole number from @p text in [minimum, maximum], else the message saying why not.
std::string readWhole(std::string_view key, std::string_view text, int minimum, int maximum,
                      int* value)
{
    double number = 0;
    const std::string unread = readNumber(text, &number);
    if (!unread.empty())
        return std::string(key) + "=" + std::string(text) + ": " + unread;
    if (number != std::floor(number) || number < minimum || number > maximum)
        return std::string(key) + "=" + std::string(text) + ": " + std::string(key) +
               " must be a whole number from " + std::to_string(minimum) + " to " +
               std::to_string(maximum);
    *value = static_cast<int>(number);
    return {};
}

} // namespace

std::string_view BaselineSettings::methodName(BaselineMethod method)
{
    switch (method) {
    case BaselineMethod::Poly:
        return "poly";
    case BaselineMethod::Rubberband:
        return "rubberband";
    case BaselineMethod::Asls:
        return "asls";
    }
    return "poly";
}

bool BaselineSettings::methodFromName(std::string_view name, BaselineMethod* method)
{
    for (BaselineMethod candidate :
         {BaselineMethod::Poly, BaselineMethod::Rubberband, BaselineMethod::Asls}) {
        if (methodName(candidate) == name) {
            *method = candidate;
            return true;
        }
    }
    return false;
}

const std::vector<std::string_view>& BaselineSettings::methodNames()
{
    static const std::vector<std::string_view> names{methodName(BaselineMethod::Poly),
                                                     methodName(BaselineMethod::Rubberband),
                                                     methodName(BaselineMethod::Asls)};
    return names;
}

std::string BaselineSettings::unknownMethodMessage(std::string_view name)
{
    return "unknown baseline method " + quoted(name) + " (the methods: " + keyList(methodNames()) +
           ")";
}

std::vector<std::string_view> BaselineSettings::parameterKeys(BaselineMethod method)
{
    switch (method) {
    case BaselineMethod::Poly:
        return {degreeKey};
    case BaselineMethod::Rubberband:
        return {};
    case BaselineMethod::Asls:
        return {lamKey, pKey, iterationsKey};
    }
    return {};
}

std::string BaselineSettings::check() const
{
    switch (method) {
    case BaselineMethod::Poly:
        if (degree < 0 || degree > maximumDegree)
            return "degree must be a whole number from 0 to " + std::to_string(maximumDegree) +
                   ", is " + std::to_string(degree);
        return {};
    case BaselineMethod::Rubberband:
        return {};
    case BaselineMethod::Asls:
        // Written so that NaN fails each test.
        if (!(lam > 0 && lam <= std::numeric_limits<double>::max()))
            return "lam must be a finite number above 0";
        if (!(p > 0 && p < 1))
            return "p must lie strictly between 0 and 1";
        if (iterations < 1)
            return "iterations must be at least 1, is " + std::to_string(iterations);
        return {};
    }
    return {};
}

std::string BaselineSettings::parse(BaselineMethod method, std::string_view parameters,
                                    BaselineSettings* settings)
{
    BaselineSettings read;
    read.method = method;
    const std::vector<std::string_view> keys = parameterKeys(method);
    std::vector<std::string_view> seen;
    const std::string methodText(methodName(method));
    if (!trimmed(parameters).empty()) {
        std::string_view rest = parameters;
        while (true) {
            const std::size_t comma = rest.find(',');
            const std::string_view pair = trimmed(rest.substr(0, comma));
            const std::size_t equals = pair.find('=');
            if (equals == std::string_view::npos)
                return methodText + " parameter " + quoted(pair) + ": KEY=VALUE expected";
            const std::string_view key = trimmed(pair.substr(0, equals));
            const std::string_view value = trimmed(pair.substr(equals + 1));
            bool known = false;
            for (std::string_view candidate : keys)
                known = known || candidate == key;
            if (!known)
                return methodText + " takes no parameter " + quoted(key) +
                       (keys.empty() ? std::string(" (it takes none)")
                                     : " (its parameters: " + keyList(keys) + ")");
            for (std::string_view earlier : seen) {
                if (earlier == key)
                    return methodText + " parameter " + quoted(key) + " given twice";
            }
            seen.push_back(key);
            std::string error;
            if (key == degreeKey) {
                error = readWhole(key, value, 0, maximumDegree, &read.degree);
            } else if (key == iterationsKey) {
                error = readWhole(key, value, 1, std::numeric_limits<int>::max(), &read.iterations);
            } else {
                double number = 0;
                const std::string unread = readNumber(value, &number);
                if (!unread.empty())
                    error = std::string(key) + "=" + std::string(value) + ": " + unread;
                else if (key == lamKey)
                    read.lam = number;
                else
                    read.p = number;
            }
            if (!error.empty())
                return methodText + " parameter " + error;
            if (comma == std::string_view::npos)
                break;
            rest.remove_prefix(comma + 1);
        }
    }
    const std::string invalid = read.check();
    if (!invalid.empty())
        return methodText + " parameters: " + invalid;
    *settings = read;
    return {};
}

std::string BaselineSettings::parseOption(std::string_view text, BaselineSettings* settings)
{
    const std::size_t colon = text.find(':');
    const std::string_view name = trimmed(text.substr(0, colon));
    BaselineMethod method = BaselineMethod::Poly;
    if (!methodFromName(name, &method))
        return unknownMethodMessage(name);
    return parse(method,
                 colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1),
                 settings);
}
