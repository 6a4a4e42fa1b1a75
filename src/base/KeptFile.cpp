#include "base/KeptFile.h"

#include "base/Error.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

namespace {

[[noreturn]] void refuse(const QString& folder, const QString& why)
{
    throw VelError::Error(VelError::Number::PathFileAccess,
                          QStringLiteral("Cannot keep data in %1: %2").arg(folder, why));
}

// Written a page at a time: the system then caches the file in pages, and reads one page of it
// without taking in its neighbours.
constexpr std::size_t page = 4096;

} // namespace

std::shared_ptr<const KeptFile> KeptFile::write(const QString& folder,
                                                const std::vector<std::string_view>& pieces,
                                                std::vector<std::size_t>& at)
{
    if (!QDir().mkpath(folder)) {
        refuse(folder, QStringLiteral("the folder cannot be made"));
    }
    std::shared_ptr<KeptFile> kept(new KeptFile);
    kept->m_folder = folder;
    kept->m_file =
        std::make_unique<QTemporaryFile>(QDir(folder).filePath(QStringLiteral("copy-XXXXXX")));
    QTemporaryFile& file = *kept->m_file;
    if (!file.open()) {
        refuse(folder, file.errorString());
    }
    at.clear();
    std::size_t written = 0;
    for (const std::string_view piece : pieces) {
        at.push_back(written);
        for (std::size_t from = 0; from < piece.size(); from += page) {
            const auto size = static_cast<qint64>(std::min(page, piece.size() - from));
            if (file.write(piece.data() + from, size) != size) {
                refuse(folder, file.errorString()); // a full disk among them
            }
        }
        written += piece.size();
    }
    if (!file.flush()) {
        refuse(folder, file.errorString());
    }
    // Where the system allows it the name goes now, so that nothing is left behind even when the
    // program ends abruptly; elsewhere the file goes when it is closed.
    QFile::remove(file.fileName());
    return kept;
}

KeptFile::~KeptFile() = default;

void KeptFile::read(std::size_t offset, std::size_t size, char* out) const
{
#if defined(Q_OS_UNIX)
    // Straight from the system's cache: no buffer of the file's own to fill for a few bytes.
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got =
            ::pread(m_file->handle(), out + done, size - done, static_cast<off_t>(offset + done));
        if (got <= 0) {
            if (got < 0 && errno == EINTR) {
                continue;
            }
            refuse(m_folder, QString::fromLocal8Bit(std::strerror(got < 0 ? errno : EIO)));
        }
        done += static_cast<std::size_t>(got);
    }
#else
    const QMutexLocker guard(&m_lock);
    if (!m_file->seek(static_cast<qint64>(offset)) ||
        m_file->read(out, static_cast<qint64>(size)) != static_cast<qint64>(size)) {
        refuse(m_folder, m_file->errorString());
    }
#endif
}
