#include "gridnumber.h"

#include <QByteArray>

#include <charconv>
#include <cstring>
#include <system_error>

namespace {

// The decimal exponent of the first significant digit of a number that std::from_chars
// found out of range, to tell an underflow (which reads as zero) from an overflow.
long long leadingExponent(const char* p, const char* end)
{
    long long integerDigits = 0;
    long long fractionZeros = 0;
    bool significant = false;
    while (p < end && *p >= '0' && *p <= '9') {
        if (*p != '0' || significant) {
            significant = true;
            ++integerDigits;
        }
        ++p;
    }
    if (p < end && *p == '.') {
        ++p;
        while (p < end && *p >= '0' && *p <= '9') {
            if (!significant && *p == '0')
                ++fractionZeros;
            else
                significant = true;
            ++p;
        }
    }
    long long exponent = 0;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool negative = p < end && *p == '-';
        if (p < end && (*p == '-' || *p == '+'))
            ++p;
        while (p < end && *p >= '0' && *p <= '9' && exponent < 1000000000LL)
            exponent = exponent * 10 + (*p++ - '0');
        if (negative)
            exponent = -exponent;
    }
    return (integerDigits > 0 ? integerDigits - 1 : -(fractionZeros + 1)) + exponent;
}

bool equalsIgnoringCase(const char* begin, const char* end, const char* word)
{
    const size_t length = std::strlen(word);
    if (size_t(end - begin) != length)
        return false;
    for (size_t i = 0; i < length; ++i) {
        char c = begin[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != word[i])
            return false;
    }
    return true;
}

} // namespace

GridNumber::Status GridNumber::parse(const char* p, const char* end, double* value)
{
    bool negative = false;
    if (p < end && *p == '+') {
        ++p;
        if (p < end && (*p == '-' || *p == '+'))
            return Status::NotANumber;
    } else if (p < end && *p == '-') {
        negative = true;
    }
    if (p == end)
        return Status::NotANumber;
    const std::from_chars_result result = std::from_chars(p, end, *value);
    if (result.ptr != end)
        return Status::NotANumber;
    if (result.ec == std::errc::result_out_of_range) {
        const char* digits = negative ? p + 1 : p;
        if (leadingExponent(digits, end) >= 0)
            return Status::TooLarge;
        *value = negative ? -0.0 : 0.0;
        return Status::Ok;
    }
    return result.ec == std::errc() ? Status::Ok : Status::NotANumber;
}

bool GridNumber::isMissing(const char* begin, const char* end)
{
    return begin == end || equalsIgnoringCase(begin, end, "na") ||
           equalsIgnoringCase(begin, end, "n/a") || equalsIgnoringCase(begin, end, "nan");
}

GridNumber::Status GridNumber::parse(const char* begin, const char* end, double* value,
                                     char decimal)
{
    if (decimal == '.')
        return parse(begin, end, value);
    const qsizetype size = end - begin;
    if (std::memchr(begin, '.', size_t(size)))
        return Status::NotANumber;
    char small[128];
    QByteArray large;
    char* copy = small;
    if (size > qsizetype(sizeof small)) {
        large.resize(size);
        copy = large.data();
    }
    for (qsizetype i = 0; i < size; ++i)
        copy[i] = begin[i] == decimal ? '.' : begin[i];
    return parse(copy, copy + size, value);
}
