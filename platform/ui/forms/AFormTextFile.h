#pragma once

// Sequential reading of a text file the way the forms runtime offers it: open for input, read one
// line at a time, close. A line ends at CR LF, LF or CR; the end of the file also ends a last
// line that has no line end. Reading past the last line, a line longer than kMaxLineBytes and a
// failed open raise AFormError with the runtime's number and text.

#include <cstddef>
#include <fstream>
#include <string>

class AFormTextFile
{
  public:
    static constexpr std::size_t kMaxLineBytes = 64 * 1024;

    AFormTextFile() = default;
    // Opens `hostPath` for input; throws AFormError (53 file not found, 76 path not found,
    // 70 permission denied).
    explicit AFormTextFile(const std::string& hostPath) { open(hostPath); }

    void open(const std::string& hostPath);
    // Reads the next line without its line end; throws AFormError(62) past the end.
    std::string lineInput();
    bool eof();
    void close();

  private:
    std::ifstream m_in;
};
