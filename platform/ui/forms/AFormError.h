#pragma once

// An error raised by the forms runtime: a number and the runtime's text for it. Procedures that
// skip errors catch it and go on; procedures that report errors show what().

#include <stdexcept>
#include <string>

class AFormError : public std::runtime_error
{
  public:
    // Error numbers the forms model raises.
    static constexpr int kFileNotFound = 53;
    static constexpr int kPermissionDenied = 70;
    static constexpr int kPathNotFound = 76;
    static constexpr int kPathFileAccess = 75;
    static constexpr int kInputPastEnd = 62;
    static constexpr int kInvalidProperty = 380;
    static constexpr int kInvalidIndex = 381;
    static constexpr int kOutOfStringSpace = 14;

    AFormError(int number, const std::string& text) : std::runtime_error(text), m_number(number) {}

    int number() const { return m_number; }

  private:
    int m_number;
};
