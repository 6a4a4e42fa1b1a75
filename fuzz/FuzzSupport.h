#pragma once

// What the fuzz targets share: cutting the fuzzer's bytes into arguments, and failing loudly.
// The same target sources also build with replay_main.cpp into ordinary programs that run the
// committed corpus (and every input that once failed) as part of the test suite.

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace Fuzz {

// Hands out the input a piece at a time; past the end every piece is empty.
class Input
{
public:
    Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    std::uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }

    // A piece whose length in bytes is the next byte (at most 255).
    QByteArray bytes() { return take(byte()); }
    // Everything that is left.
    QByteArray rest() { return take(m_size - m_pos); }

    // Text from a piece: a mode byte picks UTF-8 (ordinary names) or raw UTF-16 code units (lone
    // surrogates, NUL and every other unit that no UTF-8 decoder hands out).
    // (The mode is read first: argument order would differ between compilers.)
    QString text()
    {
        const std::uint8_t mode = byte();
        return toText(mode, bytes());
    }
    QString restText()
    {
        const std::uint8_t mode = byte();
        return toText(mode, rest());
    }

private:
    QByteArray take(std::size_t count)
    {
        if (count > m_size - m_pos) {
            count = m_size - m_pos;
        }
        const QByteArray piece(reinterpret_cast<const char*>(m_data + m_pos),
                               static_cast<qsizetype>(count));
        m_pos += count;
        return piece;
    }

    static QString toText(std::uint8_t mode, const QByteArray& piece)
    {
        if ((mode & 1) == 0) {
            return QString::fromUtf8(piece);
        }
        QString units;
        for (qsizetype i = 0; i + 1 < piece.size(); i += 2) {
            units += QChar(static_cast<char16_t>(static_cast<std::uint8_t>(piece.at(i)) |
                                                 static_cast<std::uint8_t>(piece.at(i + 1)) << 8));
        }
        return units;
    }

    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

// A broken property: says which, and aborts so the fuzzer keeps the input.
[[noreturn]] inline void fail(const char* what, const QString& detail = QString())
{
    QString shown = detail;
    shown.replace(QChar(0), QStringLiteral("\\0"));
    std::fprintf(stderr, "property broken: %s\n%s\n", what, shown.toUtf8().constData());
    std::abort();
}

inline void check(bool condition, const char* what, const QString& detail = QString())
{
    if (!condition) {
        fail(what, detail);
    }
}

// Qt's own warnings (a broken file name, for one) would flood the fuzzer's output.
inline void quietQt()
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
}

// The whole content of a file; empty when it cannot be read.
inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the content of a file with bytes, or fails the run.
inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size()) {
        fail("cannot write the file the target works on");
    }
}

// A folder of this process's own for the files a target writes, in memory where the system offers
// that (tens of thousands of writes a second stay off the disk). A run that crashed or was stopped
// leaves its folder behind, so the folders of processes that are gone are removed first.
inline QString scratchFolder()
{
    const QDir shm(QStringLiteral("/dev/shm"));
    const QDir base = shm.exists() ? shm : QDir::temp();
    const QString prefix = QStringLiteral("halvoren-fuzz-");
    for (const QString& name : base.entryList({prefix + QLatin1Char('*')}, QDir::Dirs)) {
        const QString pid = name.mid(prefix.size());
        if (!QDir(QStringLiteral("/proc/") + pid).exists()) {
            QDir(base.filePath(name)).removeRecursively();
        }
    }
    const QString mine = prefix + QString::number(QCoreApplication::applicationPid());
    QDir(base.filePath(mine)).removeRecursively();
    if (!base.mkdir(mine)) {
        fail("cannot make a scratch folder");
    }
    // An ordinary end removes it at once.
    static const struct Remover
    {
        QString path;
        ~Remover() { QDir(path).removeRecursively(); }
    } remover{base.filePath(mine)};
    return remover.path;
}

} // namespace Fuzz
