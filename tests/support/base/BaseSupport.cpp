/*
 * Locates the built tools and fixtures and gives tests scratch folders, plain file access and a
 * small tmpfs disk. TempFolder and SmallDisk work by scope: the constructor changes the
 * environment or mounts the disk, and the destructor undoes it. The environment belongs to the
 * whole process, so nested TempFolders must end in reverse order.
 */
#include "BaseSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace TestSupport {

QString binDir()
{
    // Without the variable, a test program in /b/tests/core looks in /b/bin. That path needs a
    // QCoreApplication to exist.
    const QString dir = qEnvironmentVariable("HALVOREN_BIN_DIR");
    return dir.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/../../bin")
                         : dir;
}

QString holderProgram()
{
    return binDir() + QStringLiteral("/../tools/halvoren_holder");
}

TempFolder::TempFolder()
{
    // qgetenv returns an empty array for an unset variable as well as an empty one, so the flag
    // tells the destructor whether to restore or unset.
    m_hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    m_oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path()));
}

TempFolder::~TempFolder()
{
    if (m_hadConfig) {
        qputenv("XDG_CONFIG_HOME", m_oldConfig);
    } else {
        qunsetenv("XDG_CONFIG_HOME");
    }
}

QString TempFolder::path(const QString& name) const
{
    return name.isEmpty() ? m_dir.path() : m_dir.filePath(name);
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A short write counts as a failure too. qFail records it but does not leave the calling test.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size()) {
        QTest::qFail(qPrintable(QStringLiteral("cannot write ") + path), __FILE__, __LINE__);
    }
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // An unreadable file gives the same empty result as an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList folderListing(const QString& folder)
{
    QStringList files =
        QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    files.removeAll(QStringLiteral("Halvoren.err"));
    return files;
}

QString jetFixture(const QString& name)
{
    return qEnvironmentVariable("HALVOREN_SOURCE_DIR") + QStringLiteral("/tests/fixtures/jet/") +
           name;
}

QString mdbTool(const QString& tool, const QStringList& arguments)
{
    const QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty()) {
        return QString();
    }
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

SmallDisk::SmallDisk(const QString& folder, int megabytes) : m_folder(QFile::encodeName(folder))
{
    QDir().mkpath(folder);
    const QByteArray options = "size=" + QByteArray::number(megabytes) + "m";
    m_mounted = ::mount("tmpfs", m_folder.constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                        options.constData()) == 0;
}

SmallDisk::~SmallDisk()
{
    // MNT_DETACH takes the mount away even while files on it are still open.
    if (m_mounted) {
        ::umount2(m_folder.constData(), MNT_DETACH);
    }
}

void SmallDisk::fill() const
{
    const int fd = ::open((m_folder + "/filler").constData(), O_WRONLY | O_CREAT, 0600);
    const QByteArray block(64 * 1024, 'f');
    // A partial write still counts as progress, so the last free bytes are taken before write
    // fails and ends the loop.
    while (fd >= 0 && ::write(fd, block.constData(), static_cast<size_t>(block.size())) > 0) {
    }
    ::close(fd);
}

bool SmallDisk::makeReadOnly() const
{
    // A remount replaces the flags, so the first mount's are repeated. It fails while a file there
    // is open for writing.
    return m_mounted && ::mount("tmpfs", m_folder.constData(), "tmpfs",
                                MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
}

} // namespace TestSupport
