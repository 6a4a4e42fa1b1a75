/*
 * Holds a finished temporary file until place puts it over its target.
 */
#include "engine/sqlite/PendingFile.h"

#include "engine/sqlite/SafeFile.h"

namespace Engine {

PendingFile::PendingFile(std::unique_ptr<SafeFile::TempBeside> file, QString target)
    : m_file(std::move(file)), m_target(std::move(target))
{}

// Defaulted here, not in the header, because unique_ptr needs the complete TempBeside to delete
// it.
PendingFile::PendingFile(PendingFile&&) noexcept = default;
PendingFile& PendingFile::operator=(PendingFile&&) noexcept = default;
PendingFile::~PendingFile() = default;

void PendingFile::place()
{
    // The flush must come before the rename, or a crash could leave the target's name on contents
    // that never reached the disk.
    SafeFile::flushFile(m_file->path(), m_target);
    m_file->renameInto(m_target, SafeFile::Replace::Always);
}

} // namespace Engine
