#ifndef TOLMARA_TESTGRIDS_H
#define TOLMARA_TESTGRIDS_H

#include "datagrid.h"

#include <functional>

/** The data grids that tests, fuzz harnesses and benchmarks share. */
class TestGrids
{
public:
    /** 2 × 2 points: x {1, 2}, y {10, 20}, z {1, 2, 3, 4}. */
    static DataGrid small();

    /**
     * x {640, 655, 660, 675, 690} across the default range's band, y {0, 1.5, 3}, and z
     * from @p z at each point.
     */
    static DataGrid band(const std::function<double(double x, double y)>& z);

    /**
     * One of four small grids chosen by @p shape (any value): 3 × 2 points holding a NaN
     * and an infinity, no y values, no x values, and a single point.
     */
    static DataGrid shape(unsigned shape);

    /**
     * @p n × @p n points: x and y 400 + 0.2 i, and z = sin(0.001 k) for the k-th point,
     * x fastest.
     */
    static DataGrid sine(int n);

    /**
     * @p nx × @p ny points: x from 600 to 700, y 0.5 j, and z = sin(0.01 i (j + 1)) +
     * 0.001 j.
     */
    static DataGrid wave(int nx, int ny);
};

#endif
