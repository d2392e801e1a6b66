#ifndef TOLMARA_SLICESUMS_H
#define TOLMARA_SLICESUMS_H

/**
 * The averaging run's additions, vectorised: each vector lane is one slice, and each
 * slice's values are added one after the other in ascending index order, so every sum
 * is the double of the plain walk's additions. The loops are compiled twice, for SSE2
 * (every x86-64 processor) and for AVX2, and the AVX2 ones are taken where the processor
 * has AVX2. TOLMARA_VECTOR=sse2 in the environment, read once, chooses the SSE2 loops
 * (to compare the two, or to test the path a processor without AVX2 takes); so does
 * useInstructionSet().
 *
 * Lines are arrays of doubles, one per slice (slices per y: a selected row's values) or
 * one per row (slices per x). Every function adds to the sums (and counts) it is given.
 * No multiply and add is fused: each operation rounds on its own, as the parser's do.
 */
class SliceSums
{
public:
    /** One operation on z computed where it is added: z op c, c op z or z op z. */
    struct Operation
    {
        enum Opcode
        {
            None,
            Add,
            Subtract,
            Multiply,
            Divide
        };
        Opcode opcode = None;
        int shape = 0; ///< 0: z op c, 1: c op z, 2: z op z
        double constant = 0;
    };

    /** The parser's comparisons. */
    enum Comparison
    {
        LessOrEqual,
        GreaterOrEqual,
        NotEqual,
        Equal,
        Less,
        Greater
    };

    enum class InstructionSet
    {
        Sse2,
        Avx2
    };

    /** The loops in use: AVX2 where the processor has it, unless SSE2 was asked for. */
    static InstructionSet instructionSetInUse();
    /** "AVX2" or "SSE2". */
    static const char* instructionSet();
    /**
     * Uses the loops of @p set from now on; AVX2 only where the processor has it.
     * Returns whether the set is in use.
     */
    static bool useInstructionSet(InstructionSet set);

    /** sums[r] += operation(lines[r][k]) for r < count, k < length, each in ascending k. */
    static void addRows(const double* const* lines, int count, int length,
                        const Operation& operation, double* sums);
    /** sums[k] += lines[r][k], for r = 0, 1, ... count - 1 in turn at each k. */
    static void addColumns(const double* const* lines, int count, int length, double* sums);
    /**
     * Where ranges[r][k] is not zero (NaN included): sums[r] += values[r][k] and
     * counts[r] += 1, each line in ascending k.
     */
    static void addSelectedRows(const double* const* ranges, const double* const* values, int count,
                                int length, double* sums, int* counts);
    /** As addSelectedRows, with point k of every line going to slice k, line after line. */
    static void addSelectedColumns(const double* const* ranges, const double* const* values,
                                   int count, int length, double* sums, int* counts);
    /**
     * As addSelectedRows, with point k of line r selected where left[r][k] @p comparison
     * right holds, right being right[r][k], or rightValue[r] where @p right is null.
     */
    static void addComparedRows(Comparison comparison, const double* const* left,
                                const double* const* right, const double* rightValue,
                                const double* const* values, int count, int length, double* sums,
                                int* counts);

    /** As addComparedRows, with point k of every line going to slice k, line after line. */
    static void addComparedColumns(Comparison comparison, const double* const* left,
                                   const double* const* right, const double* rightValue,
                                   const double* const* values, int count, int length, double* sums,
                                   int* counts);

    /** The loops of one instruction set. */
    struct Path
    {
        const char* name;
        void (*addRows)(const double* const*, int, int, const Operation&, double*);
        void (*addColumns)(const double* const*, int, int, double*);
        void (*addSelectedRows)(const double* const*, const double* const*, int, int, double*,
                                int*);
        void (*addSelectedColumns)(const double* const*, const double* const*, int, int, double*,
                                   int*);
        void (*addComparedRows)(int, const double* const*, const double* const*, const double*,
                                const double* const*, int, int, double*, int*);
        void (*addComparedColumns)(int, const double* const*, const double* const*, const double*,
                                   const double* const*, int, int, double*, int*);
    };

private:
    static const Path& path();
    // Each in a source of its own, compiled for its instruction set.
    static const Path& sse2Path();
    static const Path& avx2Path();
};

#endif
