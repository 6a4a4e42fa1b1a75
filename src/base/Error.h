#pragma once

#include <QString>
#include <QtGlobal>

#include <exception>

namespace VelError {

// Error numbers the system raises itself. Error handlers tell errors apart by them, so a number
// keeps its meaning.
namespace Number {
inline constexpr qint32 None = 0;
inline constexpr qint32 SubscriptOutOfRange = 9;
inline constexpr qint32 Internal = 51;
inline constexpr qint32 FileNotFound = 53;
inline constexpr qint32 DiskFull = 61;
inline constexpr qint32 PermissionDenied = 70;
inline constexpr qint32 FileAlreadyExists = 58;
inline constexpr qint32 PathFileAccess = 75;
inline constexpr qint32 PrinterError = 482;
inline constexpr qint32 CouldNotFindFile = 3024;
inline constexpr qint32 DiskFullDatabase = 3026;
inline constexpr qint32 FileInUse = 3045;
inline constexpr qint32 DatabaseDamaged = 3049;
inline constexpr qint32 CouldNotOpenFile = 3051;
inline constexpr qint32 TableExists = 3010;
inline constexpr qint32 TableNotFound = 3078;
inline constexpr qint32 ItemNotFound = 3265;
inline constexpr qint32 UnrecognizedFormat = 3343;
inline constexpr qint32 OpenedExclusively = 3356;
inline constexpr qint32 ReadOnlyDatabase = 3027;
inline constexpr qint32 ConstraintViolation = 3022;
inline constexpr qint32 ServerCallFailed = 3146;
inline constexpr qint32 ServerUnavailable = 3151;
// A connection made on a worker thread met a server that wants a password the run does not know:
// the GUI thread connects again, asking it.
inline constexpr qint32 ServerPasswordNeeded = 3152;
inline constexpr qint32 DataTypeConversion = 3421;
inline constexpr qint32 ExternalFormat = 3274;
inline constexpr qint32 Cancelled = 32755;
} // namespace Number

// The one exception type for the system's errors: a number and a text the user can read.
class Error : public std::exception
{
public:
    Error(qint32 number, QString description)
        : m_number(number), m_description(std::move(description)), m_utf8(m_description.toUtf8())
    {}

    qint32 number() const noexcept { return m_number; }
    const QString& description() const noexcept { return m_description; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    qint32 m_number;
    QString m_description;
    QByteArray m_utf8;
};

} // namespace VelError
