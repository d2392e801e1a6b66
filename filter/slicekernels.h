#ifndef TOLMARA_SLICEKERNELS_H
#define TOLMARA_SLICEKERNELS_H

#include "slicesums.h"

/**
 * The loops of SliceSums, written once over a vector type: Lanes gives the type (V), its
 * width in doubles, loads, stores, arithmetic, comparisons as masks and the load of a
 * square of lines transposed. Each vector lane is one slice, and each slice's values are added one
 * after the other in the order of their index, so every sum is the double of plain scalar
 * additions. Included by one source per instruction set, each compiled for it; the
 * header uses nothing but Lanes and plain loops, so that no inline function of a library
 * is compiled for a processor the plug-in may not run on.
 *
 * Lines summed as slices per y are taken side by side, up to four vectors of them, a
 * square of lanes × lanes values transposed at a time so that one vector holds one
 * column of the lines. Lines summed as slices per x are added one after the other at
 * each column, so that a pass reads all of them.
 */
template <typename Lanes> class SliceKernels
{
public:
    using V = typename Lanes::V;
    static constexpr int width = Lanes::width;

    static void addRows(const double* const* lines, int count, int length,
                        const SliceSums::Operation& operation, double* sums)
    {
        const double c = operation.constant;
        switch (operation.opcode) {
        case SliceSums::Operation::None:
            return addRowsOf<Identity>(lines, count, length, c, sums);
        case SliceSums::Operation::Add:
            return withShape<AddOf>(operation.shape, lines, count, length, c, sums);
        case SliceSums::Operation::Subtract:
            return withShape<SubtractOf>(operation.shape, lines, count, length, c, sums);
        case SliceSums::Operation::Multiply:
            return withShape<MultiplyOf>(operation.shape, lines, count, length, c, sums);
        case SliceSums::Operation::Divide:
            return withShape<DivideOf>(operation.shape, lines, count, length, c, sums);
        }
    }

    static void addColumns(const double* const* lines, int count, int length, double* sums)
    {
        if (count == 8)
            return addColumnsOf<8>(lines, count, length, sums);
        addColumnsOf<0>(lines, count, length, sums);
    }

    // Count lines, a number known when compiled unless it is 0.
    template <int Count>
    static void addColumnsOf(const double* const* lines, int count, int length, double* sums)
    {
        if (Count > 0)
            count = Count;
        const double* line[Count > 0 ? Count : 1];
        if (Count > 0) {
            for (int r = 0; r < Count; ++r)
                line[r] = lines[r];
        }
        int i = 0;
        for (; i + width <= length; i += width) {
            V s = Lanes::load(sums + i);
            for (int r = 0; r < count; ++r)
                s = Lanes::add(s, Lanes::load((Count > 0 ? line[r] : lines[r]) + i));
            Lanes::store(sums + i, s);
        }
        for (; i < length; ++i) {
            double s = sums[i];
            for (int r = 0; r < count; ++r)
                s += lines[r][i];
            sums[i] = s;
        }
    }

    static void addSelectedRows(const double* const* ranges, const double* const* values, int count,
                                int length, double* sums, int* counts)
    {
        int r = 0;
        for (; r + 4 * width <= count; r += 4 * width)
            selectedRowGroup<4>(ranges + r, values + r, length, sums + r, counts + r);
        for (; r + width <= count; r += width)
            selectedRowGroup<1>(ranges + r, values + r, length, sums + r, counts + r);
        for (; r < count; ++r) {
            double s = sums[r];
            int c = counts[r];
            for (int k = 0; k < length; ++k) {
                const bool in = ranges[r][k] != 0;
                s += in ? values[r][k] : 0.0;
                c += in;
            }
            sums[r] = s;
            counts[r] = c;
        }
    }

    static void addSelectedColumns(const double* const* ranges, const double* const* values,
                                   int count, int length, double* sums, int* counts)
    {
        if (count == 16)
            return selectedColumns<16>(ranges, values, count, length, sums, counts);
        selectedColumns<0>(ranges, values, count, length, sums, counts);
    }

    template <int Count>
    static void selectedColumns(const double* const* ranges, const double* const* values, int count,
                                int length, double* sums, int* counts)
    {
        if (Count > 0)
            count = Count;
        const V zero = Lanes::zero();
        const V one = Lanes::all(1.0);
        int i = 0;
        for (; i + width <= length; i += width) {
            V s = Lanes::load(sums + i);
            V c = zero;
            for (int r = 0; r < count; ++r) {
                const V in = Lanes::notEqual(Lanes::load(ranges[r] + i), zero);
                s = Lanes::add(s, Lanes::select(in, Lanes::load(values[r] + i)));
                c = Lanes::add(c, Lanes::select(in, one));
            }
            Lanes::store(sums + i, s);
            addCounts(c, counts + i);
        }
        for (; i < length; ++i) {
            double s = sums[i];
            for (int r = 0; r < count; ++r) {
                const bool in = ranges[r][i] != 0;
                s += in ? values[r][i] : 0.0;
                counts[i] += in;
            }
            sums[i] = s;
        }
    }

    static void addComparedColumns(int comparison, const double* const* left,
                                   const double* const* right, const double* rightValue,
                                   const double* const* values, int count, int length, double* sums,
                                   int* counts)
    {
        switch (comparison) {
        case SliceSums::LessOrEqual:
            return comparedColumns<SliceSums::LessOrEqual>(left, right, rightValue, values, count,
                                                           length, sums, counts);
        case SliceSums::GreaterOrEqual:
            return comparedColumns<SliceSums::GreaterOrEqual>(left, right, rightValue, values,
                                                              count, length, sums, counts);
        case SliceSums::NotEqual:
            return comparedColumns<SliceSums::NotEqual>(left, right, rightValue, values, count,
                                                        length, sums, counts);
        case SliceSums::Equal:
            return comparedColumns<SliceSums::Equal>(left, right, rightValue, values, count, length,
                                                     sums, counts);
        case SliceSums::Less:
            return comparedColumns<SliceSums::Less>(left, right, rightValue, values, count, length,
                                                    sums, counts);
        default:
            return comparedColumns<SliceSums::Greater>(left, right, rightValue, values, count,
                                                       length, sums, counts);
        }
    }

    static void addComparedRows(int comparison, const double* const* left,
                                const double* const* right, const double* rightValue,
                                const double* const* values, int count, int length, double* sums,
                                int* counts)
    {
        switch (comparison) {
        case SliceSums::LessOrEqual:
            return comparedRows<SliceSums::LessOrEqual>(left, right, rightValue, values, count,
                                                        length, sums, counts);
        case SliceSums::GreaterOrEqual:
            return comparedRows<SliceSums::GreaterOrEqual>(left, right, rightValue, values, count,
                                                           length, sums, counts);
        case SliceSums::NotEqual:
            return comparedRows<SliceSums::NotEqual>(left, right, rightValue, values, count, length,
                                                     sums, counts);
        case SliceSums::Equal:
            return comparedRows<SliceSums::Equal>(left, right, rightValue, values, count, length,
                                                  sums, counts);
        case SliceSums::Less:
            return comparedRows<SliceSums::Less>(left, right, rightValue, values, count, length,
                                                 sums, counts);
        default:
            return comparedRows<SliceSums::Greater>(left, right, rightValue, values, count, length,
                                                    sums, counts);
        }
    }

private:
    // Adds the counts held as doubles in the lanes of @p c to counts[0 .. width).
    static void addCounts(V c, int* counts)
    {
        double n[width];
        Lanes::store(n, c);
        for (int l = 0; l < width; ++l)
            counts[l] += int(n[l]);
    }

    // Several lines per pass, point k of each going to slice k; the right operand per
    // point where right is set, else one per line.
    template <int Comparison>
    static void comparedColumns(const double* const* left, const double* const* right,
                                const double* rightValue, const double* const* values, int count,
                                int length, double* sums, int* counts)
    {
        if (count == 16)
            return comparedColumnsOf<Comparison, 16>(left, right, rightValue, values, count, length,
                                                     sums, counts);
        comparedColumnsOf<Comparison, 0>(left, right, rightValue, values, count, length, sums,
                                         counts);
    }

    template <int Comparison, int Count>
    static void comparedColumnsOf(const double* const* left, const double* const* right,
                                  const double* rightValue, const double* const* values, int count,
                                  int length, double* sums, int* counts)
    {
        if (Count > 0)
            count = Count;
        const V one = Lanes::all(1.0);
        int i = 0;
        for (; i + width <= length; i += width) {
            V s = Lanes::load(sums + i);
            V c = Lanes::zero();
            for (int r = 0; r < count; ++r) {
                const V l = Lanes::load(left[r] + i);
                const V b = right ? Lanes::load(right[r] + i) : Lanes::all(rightValue[r]);
                const V in = compare<Comparison>(l, b);
                const V v = values[r] == left[r] ? l : Lanes::load(values[r] + i);
                s = Lanes::add(s, Lanes::select(in, v));
                c = Lanes::add(c, Lanes::select(in, one));
            }
            Lanes::store(sums + i, s);
            addCounts(c, counts + i);
        }
        for (; i < length; ++i) {
            double s = sums[i];
            for (int r = 0; r < count; ++r) {
                const bool in =
                    compare<Comparison>(left[r][i], right ? right[r][i] : rightValue[r]);
                s += in ? values[r][i] : 0.0;
                counts[i] += in;
            }
            sums[i] = s;
        }
    }

    // The values added: z, or one operation of z and a constant (or of z and z).
    struct Identity
    {
        static V of(V z, V) { return z; }
        static double of(double z, double) { return z; }
    };
    template <int Shape> struct AddOf
    {
        static V of(V z, V c)
        {
            return Shape == 0 ? Lanes::add(z, c) : Shape == 1 ? Lanes::add(c, z) : Lanes::add(z, z);
        }
        static double of(double z, double c)
        {
            return Shape == 0 ? z + c : Shape == 1 ? c + z : z + z;
        }
    };
    template <int Shape> struct SubtractOf
    {
        static V of(V z, V c)
        {
            return Shape == 0 ? Lanes::sub(z, c) : Shape == 1 ? Lanes::sub(c, z) : Lanes::sub(z, z);
        }
        static double of(double z, double c)
        {
            return Shape == 0 ? z - c : Shape == 1 ? c - z : z - z;
        }
    };
    template <int Shape> struct MultiplyOf
    {
        static V of(V z, V c)
        {
            return Shape == 0 ? Lanes::mul(z, c) : Shape == 1 ? Lanes::mul(c, z) : Lanes::mul(z, z);
        }
        static double of(double z, double c)
        {
            return Shape == 0 ? z * c : Shape == 1 ? c * z : z * z;
        }
    };
    template <int Shape> struct DivideOf
    {
        static V of(V z, V c)
        {
            return Shape == 0 ? Lanes::div(z, c) : Shape == 1 ? Lanes::div(c, z) : Lanes::div(z, z);
        }
        static double of(double z, double c)
        {
            return Shape == 0 ? z / c : Shape == 1 ? c / z : z / z;
        }
    };

    template <template <int> class Of>
    static void withShape(int shape, const double* const* lines, int count, int length, double c,
                          double* sums)
    {
        if (shape == 0)
            addRowsOf<Of<0>>(lines, count, length, c, sums);
        else if (shape == 1)
            addRowsOf<Of<1>>(lines, count, length, c, sums);
        else
            addRowsOf<Of<2>>(lines, count, length, c, sums);
    }

    template <typename Value, int Vectors>
    static void rowGroup(const double* const* lines, int length, double c, double* sums)
    {
        const V constant = Lanes::all(c);
        V acc[Vectors];
        for (int a = 0; a < Vectors; ++a)
            acc[a] = Lanes::load(sums + a * width);
        int k = 0;
        for (; k + width <= length; k += width) {
            for (int a = 0; a < Vectors; ++a) {
                V t[width];
                Lanes::columns(lines + a * width, k, t);
                for (int l = 0; l < width; ++l)
                    acc[a] = Lanes::add(acc[a], Value::of(t[l], constant));
            }
        }
        for (int a = 0; a < Vectors; ++a) {
            double s[width];
            Lanes::store(s, acc[a]);
            for (int l = 0; l < width; ++l)
                for (int q = k; q < length; ++q)
                    s[l] += Value::of(lines[a * width + l][q], c);
            for (int l = 0; l < width; ++l)
                sums[a * width + l] = s[l];
        }
    }

    template <typename Value>
    static void addRowsOf(const double* const* lines, int count, int length, double c, double* sums)
    {
        int r = 0;
        for (; r + 4 * width <= count; r += 4 * width)
            rowGroup<Value, 4>(lines + r, length, c, sums + r);
        for (; r + width <= count; r += width)
            rowGroup<Value, 1>(lines + r, length, c, sums + r);
        for (; r < count; ++r) {
            double s = sums[r];
            for (int k = 0; k < length; ++k)
                s += Value::of(lines[r][k], c);
            sums[r] = s;
        }
    }

    template <int Vectors>
    static void selectedRowGroup(const double* const* ranges, const double* const* values,
                                 int length, double* sums, int* counts)
    {
        const V zero = Lanes::zero();
        const V one = Lanes::all(1.0);
        V acc[Vectors];
        V cnt[Vectors];
        for (int a = 0; a < Vectors; ++a) {
            acc[a] = Lanes::load(sums + a * width);
            cnt[a] = zero;
        }
        int k = 0;
        for (; k + width <= length; k += width) {
            for (int a = 0; a < Vectors; ++a) {
                V t[width];
                V v[width];
                Lanes::columns(ranges + a * width, k, t);
                Lanes::columns(values + a * width, k, v);
                for (int l = 0; l < width; ++l) {
                    const V in = Lanes::notEqual(t[l], zero);
                    acc[a] = Lanes::add(acc[a], Lanes::select(in, v[l]));
                    cnt[a] = Lanes::add(cnt[a], Lanes::select(in, one));
                }
            }
        }
        for (int a = 0; a < Vectors; ++a) {
            double s[width];
            double n[width];
            Lanes::store(s, acc[a]);
            Lanes::store(n, cnt[a]);
            for (int l = 0; l < width; ++l) {
                const int r = a * width + l;
                for (int q = k; q < length; ++q) {
                    const bool in = ranges[r][q] != 0;
                    s[l] += in ? values[r][q] : 0.0;
                    n[l] += in ? 1.0 : 0.0;
                }
                sums[r] = s[l];
                counts[r] += int(n[l]);
            }
        }
    }

    template <int Comparison> static V compare(V l, V r)
    {
        switch (Comparison) {
        case SliceSums::LessOrEqual:
            return Lanes::lessOrEqual(l, r);
        case SliceSums::GreaterOrEqual:
            return Lanes::lessOrEqual(r, l);
        case SliceSums::NotEqual:
            return Lanes::notEqual(l, r);
        case SliceSums::Equal:
            return Lanes::equal(l, r);
        case SliceSums::Less:
            return Lanes::less(l, r);
        default:
            return Lanes::less(r, l);
        }
    }
    template <int Comparison> static bool compare(double l, double r)
    {
        switch (Comparison) {
        case SliceSums::LessOrEqual:
            return l <= r;
        case SliceSums::GreaterOrEqual:
            return l >= r;
        case SliceSums::NotEqual:
            return l != r;
        case SliceSums::Equal:
            return l == r;
        case SliceSums::Less:
            return l < r;
        default:
            return l > r;
        }
    }

    // Lines a * width + l: the right operand per point (PerPoint) or one per line; the
    // values added are the left operands themselves when Same is set.
    template <int Comparison, bool PerPoint, bool Same, int Vectors>
    static void comparedRowGroup(const double* const* left, const double* const* right,
                                 const double* rightValue, const double* const* values, int length,
                                 double* sums, int* counts)
    {
        const V one = Lanes::all(1.0);
        V acc[Vectors];
        V cnt[Vectors];
        V bound[Vectors];
        for (int a = 0; a < Vectors; ++a) {
            acc[a] = Lanes::load(sums + a * width);
            cnt[a] = Lanes::zero();
            bound[a] = PerPoint ? Lanes::zero() : Lanes::load(rightValue + a * width);
        }
        int k = 0;
        for (; k + width <= length; k += width) {
            for (int a = 0; a < Vectors; ++a) {
                V t[width];
                V v[width];
                V b[width];
                Lanes::columns(left + a * width, k, t);
                if (!Same)
                    Lanes::columns(values + a * width, k, v);
                if (PerPoint)
                    Lanes::columns(right + a * width, k, b);
                for (int l = 0; l < width; ++l) {
                    const V in = compare<Comparison>(t[l], PerPoint ? b[l] : bound[a]);
                    acc[a] = Lanes::add(acc[a], Lanes::select(in, Same ? t[l] : v[l]));
                    cnt[a] = Lanes::add(cnt[a], Lanes::select(in, one));
                }
            }
        }
        for (int a = 0; a < Vectors; ++a) {
            double s[width];
            double n[width];
            Lanes::store(s, acc[a]);
            Lanes::store(n, cnt[a]);
            for (int l = 0; l < width; ++l) {
                const int r = a * width + l;
                for (int q = k; q < length; ++q) {
                    const bool in =
                        compare<Comparison>(left[r][q], PerPoint ? right[r][q] : rightValue[r]);
                    s[l] += in ? values[r][q] : 0.0;
                    n[l] += in ? 1.0 : 0.0;
                }
                sums[r] = s[l];
                counts[r] += int(n[l]);
            }
        }
    }

    template <int Comparison, bool PerPoint, bool Same>
    static void comparedRowsOf(const double* const* left, const double* const* right,
                               const double* rightValue, const double* const* values, int count,
                               int length, double* sums, int* counts)
    {
        // Each further line to transpose needs registers: fewer vectors abreast then.
        constexpr int vectors = Same && !PerPoint ? 4 : 2;
        int r = 0;
        for (; r + vectors * width <= count; r += vectors * width)
            comparedRowGroup<Comparison, PerPoint, Same, vectors>(
                left + r, PerPoint ? right + r : right, rightValue + r, values + r, length,
                sums + r, counts + r);
        for (; r + width <= count; r += width)
            comparedRowGroup<Comparison, PerPoint, Same, 1>(left + r, PerPoint ? right + r : right,
                                                            rightValue + r, values + r, length,
                                                            sums + r, counts + r);
        for (; r < count; ++r) {
            double s = sums[r];
            int c = counts[r];
            for (int k = 0; k < length; ++k) {
                const bool in =
                    compare<Comparison>(left[r][k], PerPoint ? right[r][k] : rightValue[r]);
                s += in ? values[r][k] : 0.0;
                c += in;
            }
            sums[r] = s;
            counts[r] = c;
        }
    }

    template <int Comparison>
    static void comparedRows(const double* const* left, const double* const* right,
                             const double* rightValue, const double* const* values, int count,
                             int length, double* sums, int* counts)
    {
        bool same = true;
        for (int r = 0; r < count; ++r)
            same = same && values[r] == left[r];
        if (right && same)
            comparedRowsOf<Comparison, true, true>(left, right, rightValue, values, count, length,
                                                   sums, counts);
        else if (right)
            comparedRowsOf<Comparison, true, false>(left, right, rightValue, values, count, length,
                                                    sums, counts);
        else if (same)
            comparedRowsOf<Comparison, false, true>(left, right, rightValue, values, count, length,
                                                    sums, counts);
        else
            comparedRowsOf<Comparison, false, false>(left, right, rightValue, values, count, length,
                                                     sums, counts);
    }
};

#endif
