#include "plotsvg.h"

#include "niceticks.h"

#include <QTextStream>

#include <cmath>

namespace {

QString escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

QString n(double v)
{
    return QString::number(v, 'f', 2);
}

QVector<double> logTicks(double low, double high)
{
    QVector<double> ticks;
    for (double p = std::floor(std::log10(low)); p <= std::ceil(std::log10(high)); ++p) {
        const double t = std::pow(10.0, p);
        if (t >= low && t <= high)
            ticks.append(t);
    }
    return ticks;
}

} // namespace

QByteArray PlotSvg::write(const Figure& f)
{
    QByteArray out;
    QTextStream s(&out);
    const double left = 80, top = 40, right = 30 + (f.curves.size() > 1 ? 140 : 0), bottom = 60;
    const double w = f.size.width() - left - right;
    const double h = f.size.height() - top - bottom;
    const auto scale = [](double v, double low, double high, bool log) {
        if (log)
            return (std::log10(v) - std::log10(low)) / (std::log10(high) - std::log10(low));
        return NiceTicks::fraction(v, low, high);
    };
    const auto px = [&](double v) { return left + scale(v, f.xLow, f.xHigh, f.logX) * w; };
    const auto py = [&](double v) { return top + h - scale(v, f.yLow, f.yHigh, f.logY) * h; };

    s << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << f.size.width() << "\" height=\""
      << f.size.height() << "\" viewBox=\"0 0 " << f.size.width() << ' ' << f.size.height()
      << "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    s << "<title>" << escaped(f.title) << "</title>\n";
    s << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    s << "<text x=\"" << n(left + w / 2) << "\" y=\"24\" text-anchor=\"middle\" font-size=\"14\" "
      << "font-weight=\"bold\">" << escaped(f.title) << "</text>\n";

    const QVector<double> xTicks =
        f.logX ? logTicks(f.xLow, f.xHigh) : NiceTicks::ticks(f.xLow, f.xHigh, 6);
    const QVector<double> yTicks =
        f.logY ? logTicks(f.yLow, f.yHigh) : NiceTicks::ticks(f.yLow, f.yHigh, 5);
    s << "<g stroke=\"#e2e6ec\" stroke-width=\"1\">\n";
    for (const double t : xTicks)
        s << "<line x1=\"" << n(px(t)) << "\" y1=\"" << n(top) << "\" x2=\"" << n(px(t))
          << "\" y2=\"" << n(top + h) << "\"/>\n";
    for (const double t : yTicks)
        s << "<line x1=\"" << n(left) << "\" y1=\"" << n(py(t)) << "\" x2=\"" << n(left + w)
          << "\" y2=\"" << n(py(t)) << "\"/>\n";
    s << "</g>\n<g fill=\"#5a606a\">\n";
    for (const double t : xTicks)
        s << "<text x=\"" << n(px(t)) << "\" y=\"" << n(top + h + 18)
          << "\" text-anchor=\"middle\">" << escaped(NiceTicks::text(t)) << "</text>\n";
    for (const double t : yTicks)
        s << "<text x=\"" << n(left - 8) << "\" y=\"" << n(py(t) + 4) << "\" text-anchor=\"end\">"
          << escaped(NiceTicks::text(t)) << "</text>\n";
    s << "<text x=\"" << n(left + w / 2) << "\" y=\"" << n(top + h + 42)
      << "\" text-anchor=\"middle\">" << escaped(f.axisName) << "</text>\n";
    s << "<text transform=\"translate(18 " << n(top + h / 2)
      << ") rotate(-90)\" text-anchor=\"middle\">" << escaped(f.valueName) << "</text>\n";
    s << "</g>\n";
    s << "<rect x=\"" << n(left) << "\" y=\"" << n(top) << "\" width=\"" << n(w) << "\" height=\""
      << n(h) << "\" fill=\"none\" stroke=\"#5a606a\"/>\n";
    s << "<clipPath id=\"area\"><rect x=\"" << n(left) << "\" y=\"" << n(top) << "\" width=\""
      << n(w) << "\" height=\"" << n(h) << "\"/></clipPath>\n";

    s << "<g clip-path=\"url(#area)\" fill=\"none\" stroke-width=\"2\">\n";
    for (int c = 0; c < f.curves.size(); ++c) {
        const PlotWidget::Curve& curve = f.curves[c];
        const QString colour = f.colours.value(c, Qt::black).name();
        QStringList piece;
        const auto flush = [&] {
            if (!piece.isEmpty())
                s << "<polyline stroke=\"" << colour << "\" points=\""
                  << piece.join(QLatin1Char(' ')) << "\"/>\n";
            piece.clear();
        };
        for (int i = 0; i < curve.values.size(); ++i) {
            const double x = curve.positions[i];
            const double y = curve.values[i];
            if (!std::isfinite(x) || !std::isfinite(y) || (f.logX && x <= 0) ||
                (f.logY && y <= 0)) {
                flush();
                continue;
            }
            piece << n(px(x)) + QLatin1Char(',') + n(py(y));
        }
        flush();
    }
    s << "</g>\n";
    if (f.curves.size() > 1) {
        for (int c = 0; c < f.curves.size(); ++c) {
            const double y = top + 10 + c * 18;
            s << "<line x1=\"" << n(left + w + 12) << "\" y1=\"" << n(y) << "\" x2=\""
              << n(left + w + 32) << "\" y2=\"" << n(y) << "\" stroke=\""
              << f.colours.value(c, Qt::black).name() << "\" stroke-width=\"2\"/>\n";
            s << "<text x=\"" << n(left + w + 38) << "\" y=\"" << n(y + 4) << "\">"
              << escaped(f.curves[c].name) << "</text>\n";
        }
    }
    s << "</svg>\n";
    s.flush();
    return out;
}
