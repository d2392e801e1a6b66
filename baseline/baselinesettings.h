#ifndef TOLMARA_BASELINESETTINGS_H
#define TOLMARA_BASELINESETTINGS_H

#include <string>
#include <string_view>
#include <vector>

/** The ways of fitting a spectrum's baseline. */
enum class BaselineMethod
{
    /** A least-squares polynomial of the given degree through the points. */
    Poly,
    /** The lower convex hull of the points, as a band stretched under them. */
    Rubberband,
    /** Asymmetric least squares: a smooth curve pulled under the peaks. */
    Asls,
};

/**
 * A baseline method and its parameters, with the names the records, the runner's
 * `--baseline METHOD[:KEY=VALUE,...]` and the Python module use for them: the methods
 * "poly", "rubberband" and "asls", the parameters "degree" (poly), "lam", "p" and
 * "iterations" (asls).
 */
class BaselineSettings
{
public:
    static constexpr int defaultDegree = 1;
    static constexpr int maximumDegree = 10;
    static constexpr double defaultLam = 1e5;
    static constexpr double defaultP = 0.01;
    static constexpr int defaultIterations = 10;

    static constexpr std::string_view degreeKey = "degree";
    static constexpr std::string_view lamKey = "lam";
    static constexpr std::string_view pKey = "p";
    static constexpr std::string_view iterationsKey = "iterations";

    BaselineMethod method = BaselineMethod::Poly;
    int degree = defaultDegree;
    double lam = defaultLam;
    double p = defaultP;
    int iterations = defaultIterations;

    /** The name of @p method: "poly", "rubberband" or "asls". */
    static std::string_view methodName(BaselineMethod method);
    /** The method named @p name (exactly, in lower case); false for any other name. */
    static bool methodFromName(std::string_view name, BaselineMethod* method);
    /** Every method's name, in the enum's order. */
    static const std::vector<std::string_view>& methodNames();
    /** The message for a method of no known name: `unknown baseline method "x" (...)`. */
    static std::string unknownMethodMessage(std::string_view name);
    /** The names of the parameters @p method takes, in the order the docs give them. */
    static std::vector<std::string_view> parameterKeys(BaselineMethod method);

    /**
     * Why these settings cannot fit a baseline, or an empty text when they can: a degree
     * outside 0 to 10, lam not a finite number above 0, p not strictly between 0 and 1,
     * fewer than one iteration. Only the chosen method's parameters are checked.
     */
    std::string check() const;

    /**
     * Reads the parameter text of @p method: `KEY=VALUE` pairs separated by commas
     * (`lam=1e6,p=0.001`), blanks around keys and values ignored, an empty text for the
     * defaults. Each key must be one the method takes and appear once; each value is a
     * number in the C locale's form whatever the process's locale, `degree` and
     * `iterations` whole numbers. The settings read are checked as check() does.
     * Returns an empty text and sets @p settings (the parameters not given at their
     * defaults), or returns why the text cannot be read, naming the key at fault, and
     * leaves @p settings as it was.
     */
    static std::string parse(BaselineMethod method, std::string_view parameters,
                             BaselineSettings* settings);
    /**
     * Reads a method and its parameters as the runner's option gives them:
     * `METHOD[:KEY=VALUE,...]` (`poly:degree=2`, `rubberband`, `asls:lam=1e6,p=0.001`),
     * as parse() does.
     */
    static std::string parseOption(std::string_view text, BaselineSettings* settings);
};

#endif
