#include "selectioncount.h"

#include "blockkernel.h"
#include "datagrid.h"
#include "parsercopy.h"
#include "parsertext.h"
#include "singleresultcheck.h"

#include <QLocale>

#include <muParser.h>

#include <algorithm>
#include <map>
#include <new>
#include <string>

namespace {

using Operand = BlockKernel::Operand;

SelectionCount::Result failed(qint64 total, const QString& error)
{
    SelectionCount::Result result;
    result.total = total;
    result.error = error;
    return result;
}

} // namespace

QString SelectionCount::Result::text() const
{
    if (!ok)
        return QStringLiteral("the range cannot be evaluated: %1").arg(error);
    const QLocale c = QLocale::c();
    return QStringLiteral("selects %1 of %2 points").arg(c.toString(selected), c.toString(total));
}

SelectionCount::Result SelectionCount::count(const DataGrid& grid, const mu::Parser& range)
{
    Result result;
    const int nx = grid.xCount();
    const int ny = grid.yCount();
    result.total = qint64(nx) * ny;
    try {
        mu::Parser copy;
        ParserCopy::assign(copy, range);
        copy.SetVarFactory(nullptr, nullptr); // an unknown name is an error, not a variable
        // Every variable of the copy points at a double of ours, x, y and z included.
        std::map<std::string, double> scratch{{"x", 0.0}, {"y", 0.0}, {"z", 0.0}};
        for (const auto& variable : copy.GetVar())
            scratch.emplace(variable.first, 0.0);
        for (auto& entry : scratch)
            copy.DefineVar(entry.first, &entry.second);
        double& x = scratch["x"];
        double& y = scratch["y"];
        double& z = scratch["z"];
        // The kernel's inputs: x, y and z, then the other variables, which stay as they are.
        std::vector<double*> inputs{&x, &y, &z};
        for (auto& entry : scratch)
            if (entry.first != "x" && entry.first != "y" && entry.first != "z")
                inputs.push_back(&entry.second);
        const QVector<double> xs = grid.xValues();
        const QVector<double> ys = grid.yValues();
        const double* zs = grid.zData();
        result.mask.resize(int(result.total));
        result.perY.fill(0, ny);
        result.perX.fill(0, nx);
        const auto take = [&](int i, int j, double range) {
            const bool chosen = range != 0;
            result.mask[int(i + qint64(nx) * j)] = chosen ? 1 : 0;
            result.selected += chosen;
            result.perY[j] += chosen;
            result.perX[i] += chosen;
        };
        if (result.total > 0) {
            // The parser's own evaluation at the first point parses the expression and
            // raises what it raises; the kernel takes the parsed form from there.
            x = xs[0];
            y = ys[0];
            z = zs[0];
            take(0, 0, copy.Eval());
            SingleResultCheck::require(copy);
            BlockKernel kernel;
            const bool compiled = kernel.compile(copy, inputs);
            if (compiled && !kernel.expression().assigns()) {
                std::vector<Operand> operands(inputs.size());
                for (std::size_t k = 3; k < inputs.size(); ++k)
                    operands[k] = Operand::all(*inputs[k]);
                std::vector<double> out(std::size_t(std::min(nx, BlockKernel::blockSize)));
                for (int j = 0; j < ny; ++j) {
                    operands[1] = Operand::all(ys[j]);
                    for (int i0 = j == 0 ? 1 : 0; i0 < nx; i0 += BlockKernel::blockSize) {
                        const int n = std::min(BlockKernel::blockSize, nx - i0);
                        operands[0] = Operand::of(xs.constData() + i0);
                        operands[2] = Operand::of(zs + i0 + qint64(nx) * j);
                        const Operand ranges = kernel.evaluate(operands.data(), n, out.data());
                        for (int k = 0; k < n; ++k)
                            take(i0 + k, j, ranges.at(k));
                    }
                }
            } else {
                for (int j = 0; j < ny; ++j) {
                    for (int i = j == 0 ? 1 : 0; i < nx; ++i) {
                        // An assignment in the range may change them: set all three each time.
                        x = xs[i];
                        y = ys[j];
                        z = zs[i + qint64(nx) * j];
                        take(i, j, compiled ? kernel.evaluatePoint() : copy.Eval());
                    }
                }
            }
        }
        // "x > 650, x < 680" gives two results: an error, as the range editor says too.
        SingleResultCheck::require(copy);
        result.ok = true;
    } catch (const mu::ParserError& error) {
        result = failed(result.total, ParserText::error(error).summary());
    } catch (const std::bad_alloc&) {
        // Counting runs from a timer: a grid too big to count is said, not thrown.
        result = failed(result.total, QStringLiteral("not enough memory to count the points"));
    } catch (const std::exception& error) {
        result = failed(result.total, QString::fromLocal8Bit(error.what()));
    }
    return result;
}
