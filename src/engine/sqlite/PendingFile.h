#pragma once

#include <QString>

#include <memory>

namespace Engine::SafeFile {
class TempBeside;
}

namespace Engine {

// A new file on its way to replacing another: written completely under a temporary name in the
// target's folder. place() flushes it to disk and renames it over the target, so the target
// holds the old file or the new one, never less. Dropped, and the target untouched, unless placed.
class PendingFile
{
public:
    PendingFile(std::unique_ptr<Engine::SafeFile::TempBeside> file, QString target);
    PendingFile(PendingFile&&) noexcept;
    PendingFile& operator=(PendingFile&&) noexcept;
    ~PendingFile();

    void place();
    const QString& target() const { return m_target; }

private:
    std::unique_ptr<Engine::SafeFile::TempBeside> m_file;
    QString m_target;
};

} // namespace Engine
