// The exception family of the utility library. Failures are thrown by value and caught by
// reference (catch (const AArchiveException& e)).
#pragma once

#include "vxutil/AString.h"

#include <exception>

class AException : public std::exception
{
  public:
    AException() = default;
    explicit AException(const AString& message) : m_message(message) {}
    const char* what() const noexcept override;
    // The text that describes the failure; false when there is none.
    virtual bool GetErrorMessage(AString& out) const;

  protected:
    AString m_message;
};

// A malformed, short or unreadable archive, or an archive used the wrong way round.
class AArchiveException : public AException
{
  public:
    enum Cause {
        none = 0,
        generic = 1,   // also: a stream could not be created
        readOnly = 2,  // storing into a loading archive
        endOfFile = 3, // the data ended early, or a length claims more than remains
        writeOnly = 4, // loading from a storing archive
        badIndex = 5,  // bad object or class reference, wrong object class, stream not opened
        badClass = 6,  // a class that cannot be created
        badSchema = 7, // malformed framing
    };
    explicit AArchiveException(int cause = generic, const AString& fileName = AString(),
                               const AString& detail = AString());
    int m_cause;
    AString m_strFileName;
};

class AFileException : public AException
{
  public:
    enum Cause {
        none = 0,
        generic = 1,
        fileNotFound = 2,
        badPath = 3,
        tooManyOpenFiles = 4,
        accessDenied = 5,
        invalidFile = 6,
        removeCurrentDir = 7,
        directoryFull = 8,
        badSeek = 9,
        hardIO = 10,
        sharingViolation = 11,
        lockViolation = 12,
        diskFull = 13,
        endOfFile = 14,
    };
    explicit AFileException(int cause = none, long osError = 0, const AString& fileName = AString());
    // The cause that fits an errno value.
    static int causeFromErrno(int err);
    int m_cause;
    long m_lOsError;
    AString m_strFileName;
};

class AMemoryException : public AException
{
  public:
    AMemoryException() : AException("out of memory") {}
};

// The user cancelled a load, a save or a long operation.
class AUserException : public AException
{
  public:
    AUserException() : AException("cancelled by the user") {}
};
