#ifndef TOLMARA_AVERAGINGLIMITKERNELS_H
#define TOLMARA_AVERAGINGLIMITKERNELS_H

/**
 * The limit's loops, written once over a vector type: Lanes gives the type (V), its
 * width in doubles, loads, stores, arithmetic, comparisons as masks and the load of a
 * square of rows transposed. Each vector lane is one slice; a slice's values are added one after
 * the other in ascending index order, starting from the sum's +0.0, so every sum is the plain
 * walk's double. Included by one translation unit per instruction set, each compiled for it; the
 * header uses nothing but Lanes, so that no inline function of a library is compiled for a
 * processor the program may not run on.
 *
 * Slices per y take rows side by side, a square of lanes × lanes values at a time
 * transposed so that each vector holds one column of the rows; slices per x take eight
 * rows per pass, so that eight streams of memory are read at once.
 */
template <typename Lanes> class AveragingLimitKernels
{
public:
    using V = typename Lanes::V;
    static constexpr int width = Lanes::width;
    /** Vectors of rows summed abreast (their latencies overlap). */
    static constexpr int abreast = 4;
    static constexpr int rowsPerPass = 8;

    /** The ranges of points a loop tests at every point. */
    enum PointRange
    {
        ZAbove = 0,     ///< z > lower
        XPlusYAbove = 1 ///< x + y > lower
    };

    /**
     * Adds value(rows[r][i]) for each i of the @p runCount runs [begins[q], ends[q]) to
     * sums[r], r < @p rowCount. The value is z, or z * z when @p square is set.
     */
    static void bandRows(const double* const* rows, int rowCount, const int* begins,
                         const int* ends, int runCount, bool square, double* sums)
    {
        if (square)
            bandRowsOf<true>(rows, rowCount, begins, ends, runCount, sums);
        else
            bandRowsOf<false>(rows, rowCount, begins, ends, runCount, sums);
    }

    /** Adds value(rows[r][i]) to sums[i] for each i of the runs, row after row. */
    static void bandColumns(const double* const* rows, int rowCount, const int* begins,
                            const int* ends, int runCount, bool square, double* sums)
    {
        if (square)
            bandColumnsOf<true>(rows, rowCount, begins, ends, runCount, sums);
        else
            bandColumnsOf<false>(rows, rowCount, begins, ends, runCount, sums);
    }

    /**
     * The slices per y of rows [j0, j0 + count) of the @p nx × ? grid @p z under a point
     * range: the sum of the selected z into sums[j], their number into counts[j].
     */
    static void pointRows(const double* z, int nx, int j0, int count, const double* xs,
                          const double* ys, int range, double lower, double* sums, double* counts)
    {
        if (range == ZAbove)
            pointRowsOf<ZAbove>(z, nx, j0, count, xs, ys, lower, sums, counts);
        else
            pointRowsOf<XPlusYAbove>(z, nx, j0, count, xs, ys, lower, sums, counts);
    }

    /** The slices per x of rows [0, ny): sums[i] and counts[i], eight rows per pass. */
    static void pointColumns(const double* z, int nx, int ny, const double* xs, const double* ys,
                             int range, double lower, double* sums, double* counts)
    {
        if (range == ZAbove)
            pointColumnsOf<ZAbove>(z, nx, ny, xs, ys, lower, sums, counts);
        else
            pointColumnsOf<XPlusYAbove>(z, nx, ny, xs, ys, lower, sums, counts);
    }

    /** A plain sum of @p count doubles, several vectors at once: the cost of reading. */
    static double sum(const double* values, long count)
    {
        V s[abreast];
        for (int a = 0; a < abreast; ++a)
            s[a] = Lanes::zero();
        long i = 0;
        for (; i + abreast * width <= count; i += abreast * width)
            for (int a = 0; a < abreast; ++a)
                s[a] = Lanes::add(s[a], Lanes::load(values + i + a * width));
        double lanes[width];
        double total = 0;
        for (int a = 0; a < abreast; ++a) {
            Lanes::store(lanes, s[a]);
            for (int l = 0; l < width; ++l)
                total += lanes[l];
        }
        for (; i < count; ++i)
            total += values[i];
        return total;
    }

private:
    template <bool Square> static V valueOf(V v) { return Square ? Lanes::mul(v, v) : v; }
    template <bool Square> static double valueOf(double v) { return Square ? v * v : v; }

    // Rows r0 .. r0 + width * Vectors - 1, summed abreast: Vectors accumulators, each one
    // square of rows transposed per step of width columns.
    template <bool Square, int Vectors>
    static void bandRowGroup(const double* const* rows, const int* begins, const int* ends,
                             int runCount, double* sums)
    {
        V acc[Vectors];
        for (int a = 0; a < Vectors; ++a)
            acc[a] = Lanes::load(sums + a * width);
        for (int q = 0; q < runCount; ++q) {
            int i = begins[q];
            const int end = ends[q];
            for (; i + width <= end; i += width) {
                for (int a = 0; a < Vectors; ++a) {
                    V t[width];
                    Lanes::columns(rows + a * width, i, t);
                    for (int l = 0; l < width; ++l)
                        acc[a] = Lanes::add(acc[a], valueOf<Square>(t[l]));
                }
            }
            if (i < end) {
                for (int a = 0; a < Vectors; ++a) {
                    double lanes[width];
                    Lanes::store(lanes, acc[a]);
                    for (int l = 0; l < width; ++l)
                        for (int k = i; k < end; ++k)
                            lanes[l] += valueOf<Square>(rows[a * width + l][k]);
                    acc[a] = Lanes::load(lanes);
                }
            }
        }
        for (int a = 0; a < Vectors; ++a)
            Lanes::store(sums + a * width, acc[a]);
    }

    template <bool Square>
    static void bandRowsOf(const double* const* rows, int rowCount, const int* begins,
                           const int* ends, int runCount, double* sums)
    {
        int r = 0;
        for (; r + abreast * width <= rowCount; r += abreast * width)
            bandRowGroup<Square, abreast>(rows + r, begins, ends, runCount, sums + r);
        for (; r + width <= rowCount; r += width)
            bandRowGroup<Square, 1>(rows + r, begins, ends, runCount, sums + r);
        for (; r < rowCount; ++r) {
            double s = sums[r];
            for (int q = 0; q < runCount; ++q)
                for (int k = begins[q]; k < ends[q]; ++k)
                    s += valueOf<Square>(rows[r][k]);
            sums[r] = s;
        }
    }

    template <bool Square>
    static void bandColumnsOf(const double* const* rows, int rowCount, const int* begins,
                              const int* ends, int runCount, double* sums)
    {
        for (int g = 0; g < rowCount; g += rowsPerPass) {
            const int count = rowCount - g < rowsPerPass ? rowCount - g : rowsPerPass;
            const double* const* r = rows + g;
            for (int q = 0; q < runCount; ++q) {
                int i = begins[q];
                const int end = ends[q];
                if (count == rowsPerPass) {
                    for (; i + width <= end; i += width) {
                        V s = Lanes::load(sums + i);
                        for (int k = 0; k < rowsPerPass; ++k)
                            s = Lanes::add(s, valueOf<Square>(Lanes::load(r[k] + i)));
                        Lanes::store(sums + i, s);
                    }
                }
                for (; i < end; ++i) {
                    double s = sums[i];
                    for (int k = 0; k < count; ++k)
                        s += valueOf<Square>(r[k][i]);
                    sums[i] = s;
                }
            }
        }
    }

    template <int Range> static V selects(V xs, V y, V zs, V lower)
    {
        if (Range == ZAbove)
            return Lanes::greater(zs, lower);
        return Lanes::greater(Lanes::add(xs, y), lower);
    }
    template <int Range> static bool selects(double x, double y, double z, double lower)
    {
        return Range == ZAbove ? z > lower : x + y > lower;
    }

    template <int Range, int Vectors>
    static void pointRowGroup(const double* z, int nx, int j0, const double* xs, const double* ys,
                              double lower, double* sums, double* counts)
    {
        const V bound = Lanes::all(lower);
        const V one = Lanes::all(1.0);
        V acc[Vectors];
        V cnt[Vectors];
        V y[Vectors];
        const double* rows[Vectors * width];
        for (int r = 0; r < Vectors * width; ++r)
            rows[r] = z + long(nx) * (j0 + r);
        for (int a = 0; a < Vectors; ++a) {
            acc[a] = Lanes::zero();
            cnt[a] = Lanes::zero();
            y[a] = Lanes::load(ys + j0 + a * width);
        }
        int i = 0;
        for (; i + width <= nx; i += width) {
            for (int a = 0; a < Vectors; ++a) {
                V t[width];
                Lanes::columns(rows + a * width, i, t);
                for (int l = 0; l < width; ++l) {
                    const V in = selects<Range>(Lanes::all(xs[i + l]), y[a], t[l], bound);
                    acc[a] = Lanes::add(acc[a], Lanes::select(in, t[l]));
                    cnt[a] = Lanes::add(cnt[a], Lanes::select(in, one));
                }
            }
        }
        for (int a = 0; a < Vectors; ++a) {
            double s[width];
            double c[width];
            Lanes::store(s, acc[a]);
            Lanes::store(c, cnt[a]);
            for (int l = 0; l < width; ++l) {
                const int j = j0 + a * width + l;
                for (int k = i; k < nx; ++k) {
                    const double v = rows[a * width + l][k];
                    const bool in = selects<Range>(xs[k], ys[j], v, lower);
                    s[l] += in ? v : 0.0;
                    c[l] += in ? 1.0 : 0.0;
                }
                sums[j] = s[l];
                counts[j] = c[l];
            }
        }
    }

    template <int Range>
    static void pointRowsOf(const double* z, int nx, int j0, int count, const double* xs,
                            const double* ys, double lower, double* sums, double* counts)
    {
        int j = j0;
        const int end = j0 + count;
        // x + y needs more registers: two vectors of rows abreast keep it out of memory.
        constexpr int vectors = Range == ZAbove ? abreast : 2;
        for (; j + vectors * width <= end; j += vectors * width)
            pointRowGroup<Range, vectors>(z, nx, j, xs, ys, lower, sums, counts);
        for (; j + width <= end; j += width)
            pointRowGroup<Range, 1>(z, nx, j, xs, ys, lower, sums, counts);
        for (; j < end; ++j) {
            const double* row = z + long(nx) * j;
            double s = 0.0;
            double c = 0.0;
            for (int k = 0; k < nx; ++k) {
                const bool in = selects<Range>(xs[k], ys[j], row[k], lower);
                s += in ? row[k] : 0.0;
                c += in ? 1.0 : 0.0;
            }
            sums[j] = s;
            counts[j] = c;
        }
    }

    template <int Range>
    static void pointColumnsOf(const double* z, int nx, int ny, const double* xs, const double* ys,
                               double lower, double* sums, double* counts)
    {
        const V bound = Lanes::all(lower);
        const V one = Lanes::all(1.0);
        for (int g = 0; g < ny; g += rowsPerPass) {
            const int count = ny - g < rowsPerPass ? ny - g : rowsPerPass;
            const double* r[rowsPerPass];
            for (int k = 0; k < count; ++k)
                r[k] = z + long(nx) * (g + k);
            int i = 0;
            if (count == rowsPerPass) {
                V y[rowsPerPass];
                for (int k = 0; k < rowsPerPass; ++k)
                    y[k] = Lanes::all(ys[g + k]);
                for (; i + width <= nx; i += width) {
                    V s = Lanes::load(sums + i);
                    V c = Lanes::load(counts + i);
                    const V x = Lanes::load(xs + i);
                    for (int k = 0; k < rowsPerPass; ++k) {
                        const V v = Lanes::load(r[k] + i);
                        const V in = selects<Range>(x, y[k], v, bound);
                        s = Lanes::add(s, Lanes::select(in, v));
                        c = Lanes::add(c, Lanes::select(in, one));
                    }
                    Lanes::store(sums + i, s);
                    Lanes::store(counts + i, c);
                }
            }
            for (; i < nx; ++i) {
                double s = sums[i];
                double c = counts[i];
                for (int k = 0; k < count; ++k) {
                    const bool in = selects<Range>(xs[i], ys[g + k], r[k][i], lower);
                    s += in ? r[k][i] : 0.0;
                    c += in ? 1.0 : 0.0;
                }
                sums[i] = s;
                counts[i] = c;
            }
        }
    }
};

/** The loops of one instruction set, as the limit calls them. */
struct AveragingLimitPath
{
    const char* name;
    void (*bandRows)(const double* const*, int, const int*, const int*, int, bool, double*);
    void (*bandColumns)(const double* const*, int, const int*, const int*, int, bool, double*);
    void (*pointRows)(const double*, int, int, int, const double*, const double*, int, double,
                      double*, double*);
    void (*pointColumns)(const double*, int, int, const double*, const double*, int, double,
                         double*, double*);
    double (*sum)(const double*, long);
};

/** The SSE2 loops (every x86-64 processor). */
const AveragingLimitPath& averagingLimitSse2();
/** The AVX2 loops, for processors that have AVX2. */
const AveragingLimitPath& averagingLimitAvx2();

#endif
