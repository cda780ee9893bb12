#pragma once

// Profile questions of the production core on LittleCMS: the texts a profile describes itself
// with, whether an output profile prints the colorants a colour mode needs, and the adjustment of
// transfer tables. Profiles are opened by path and closed before each call returns.

#include <memory>
#include <string>
#include <vector>

// Kinds of GetAsciiDescription.
inline constexpr int kIccDescription = 1; // the profile's description text
inline constexpr int kIccModel = 2;       // the device model the profile was made for

// Copies the profile's text of that kind (ASCII, at most size - 1 characters, always
// terminated) into text. Returns the length written, or -1 when the file is no readable ICC
// profile, the kind is unknown or the profile lacks that text (text is then empty).
int GetAsciiDescription(const char* profilePath, int kind, char* text, int size);

// An opened profile, for the colorant questions.
class AIccProfileClass
{
  public:
    ~AIccProfileClass();
    AIccProfileClass(const AIccProfileClass&) = delete;
    AIccProfileClass& operator=(const AIccProfileClass&) = delete;

    // The names of the colorants the profile prints: those of its colorant table when it has one,
    // else the process colorants of its colour space ("Cyan", "Magenta", "Yellow", "Black"; "Red",
    // "Green", "Blue"; "Gray").
    const std::vector<std::string>& ColorantNames() const { return m_names; }

    // 1 when the profile is an output profile and every name (compared without case) is one of
    // its colorants; an empty list is valid. 0 otherwise.
    int ValidateProfileUsingColorName(const char* const* names, int count) const;

  private:
    friend std::unique_ptr<AIccProfileClass> GetProfileClass(const char* profilePath);
    AIccProfileClass() = default;
    bool m_output = false;
    std::vector<std::string> m_names;
};

// Opens the profile; null when the file is no readable ICC profile.
std::unique_ptr<AIccProfileClass> GetProfileClass(const char* profilePath);

// Adjusts a transfer table of count entries (values 0 to 1) in place by three adjust values in
// percent (positive lightens, negative darkens; their sum is used, bounded to -100..100): each
// entry becomes v' = v ^ gamma with gamma = 2 ^ (sum / 50), so the ends 0 and 1 stay fixed and the
// table stays monotonic. Returns 0, or -1 for a null table or a count below 2.
int SetColorAdjust(int count, float* table, double adjust1, double adjust2, double adjust3);
