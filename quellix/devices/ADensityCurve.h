#pragma once

// Density curves: per colorant of a printer, a set of control points through which a natural cubic
// spline maps requested tone values to output values. Curves live in density files ("DENA"); the
// print pipeline loads the curve a setup names, sets the range it wants and samples each colorant
// into a transfer table for the RIP.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Status codes of the density functions; a result below 0 is a failure.
constexpr int16_t kDensityOk = 10;
constexpr int16_t kDensityBadArgument = -4;
constexpr int16_t kDensityNoMemory = -5;
constexpr int16_t kDensityBadDate = -9;
constexpr int16_t kDensityFileError = -50;

// The natural cubic spline of one colorant. The points are kept as given; `Compute` works on them
// sorted by input with repeated inputs dropped, so any order of points gives a usable curve.
class ADensitySpline
{
  public:
    // Makes room for n points (all (0, 0)); returns 1, or 0 when memory runs out (the spline is
    // then empty).
    int Resize(int n);
    // Ignored when i is outside 0 to n-1.
    void SetPoint(int i, double x, double y);
    void Compute();
    // A spline without points is the identity; one point gives its output everywhere.
    double Evaluate(double x);
    void Clear();
    int Count() const { return int(m_x.size()); }

  private:
    std::vector<double> m_x, m_y;   // as set
    std::vector<double> m_sx, m_sy; // sorted, unique inputs
    std::vector<double> m_y2;       // second derivatives at the sorted points
    bool m_computed = false;
};

class ADensityCurve
{
  public:
    // Bounds of what a density file may hold; a file beyond them is refused as damaged.
    static constexpr int kMaxColorants = 16;
    static constexpr int kMaxPoints = 65536;
    static constexpr int kMaxMeasurements = 11 * kMaxColorants;
    static constexpr int kNameSize = 256;
    static constexpr int kTextSize = 128;
    static constexpr int kMeasurementsPerColorant = 11;
    static constexpr uint32_t kVersion0 = 0x10000;
    static constexpr uint32_t kVersion1 = 0x10001;

    ADensityCurve();

    // Reads a density file. 10, or -50 for a missing, short or damaged file (the curve then holds
    // what was read so far), -5 when memory runs out.
    int Load(const char* path);
    // The same from the file's bytes in memory.
    int Load(const uint8_t* data, size_t size);
    // Stamps the date and writes the curve beside `path`, then renames it over: the old file stays
    // whole when the save fails (-50).
    int Save(const char* path);

    void GetCounts(int* colorants, int* points) const;
    // The colorant's name, or null for a bad index.
    const char* GetColorantName(int i) const;
    // Keeps at most 255 characters; -4 for a bad index.
    int SetColorantName(int i, const char* name);
    int GetPoint(int colorant, int k, float* in, float* out) const;
    int SetPoint(int colorant, int k, float in, float out);
    int GetColorantRecord(int colorant, double record[4]) const;
    int SetColorantRecord(int colorant, const double record[4]);
    void GetCurveRange(float* inLow, float* inHigh, float* outLow, float* outHigh) const;
    void SetRanges(float inLow, float inHigh, float outLow, float outHigh);
    void SetOutputRange(float inLow, float inHigh, float outLow, float outHigh);

    int Allocate(int colorants, int points);
    int InsertPoints(int factor);

    double Evaluate(int colorant, double x);
    void Sample(int colorant, int n, float* values, int reversed);

    void StampDate();
    int SetDate(int year, int month, int day, int hour, int minute, int second);
    void GetDate(int* year, int* month, int* day, int* hour, int* minute, int* second) const;
    int CompareDate(const ADensityCurve& other) const;
    // Date and time for the user's locale into `out` (at least 128 bytes); -9 without a date.
    int FormatDate(char* out, int longForm) const;

    int GetMeasurement(int i, float values[4]) const;
    int SetMeasurement(int i, const float values[4]);
    int GetMeasurementCount() const { return int(m_measurements.size()); }

    void CopyFrom(const ADensityCurve& other);

    bool modified = false;
    char text[kTextSize] = {};
    int filledMeasurements = 0;
    uint32_t tag = 0;
    uint32_t selectedColorant = 0;
    uint32_t version = kVersion1;
    int trailerState = 0;
    int tableColorants = 0; // colorant count of the measurement table

  private:
    struct Colorant {
        char name[kNameSize] = {};
        double record[4] = {0.0, 1.0, 0.0, 1.0};
        ADensitySpline spline;
    };
    struct Measurement {
        float v[4] = {};
    };
    struct Point {
        float in, out;
    };

    bool ValidPoint(int colorant, int k) const;
    void BuildSplines();
    int ComputeTrailerState() const;

    double m_curveRange[4] = {0.0, 100.0, 0.0, 100.0};
    double m_callerRange[4] = {0.0, 100.0, 0.0, 100.0};
    bool m_splinesReady = false;
    int m_points = 0;
    std::vector<Colorant> m_colorants;
    std::vector<Point> m_pointTable; // colorant-major
    std::vector<Measurement> m_measurements;
    int m_date[6] = {};
};

// 1 when `path` is a density file of a known version (its curve tag then goes through `tag` when
// not null), else 0.
int ADensityCheckFile(const char* path, uint32_t* tag);
