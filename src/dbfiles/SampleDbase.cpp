/*
 * Chooses between the sample beside the program and a copy in the data folder, by what can be
 * written and what exists.
 */
#include "dbfiles/SampleDbase.h"

#include "core/ErrorTags.h"
#include "core/VelError.h"
#include "engine/sqlite/SafeFile.h"
#include "platform/VelSys.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <unistd.h>

namespace Globals {

namespace {

const QString sampleName = QStringLiteral("Halvoren.mdb");

bool writable(const QString& folder)
{
    // The folder is tested, not the file, because a compaction also puts its backup beside the
    // database.
    return ::access(QFile::encodeName(folder).constData(), W_OK) == 0;
}

// Copies sample to copy: written beside it under a temporary name and renamed into place, so
// a half-made copy never stands under the name.
void copySample(const QString& sample, const QString& copy)
{
    if (!QDir().mkpath(QFileInfo(copy).absolutePath())) {
        throw VelError::Error(
            VelError::Number::PathFileAccess,
            QCoreApplication::translate("Globals", "The folder %1 cannot be made.")
                .arg(QDir::toNativeSeparators(QFileInfo(copy).absolutePath())));
    }
    // The bytes are flushed before the rename, so the final name is not given to data a crash
    // could still lose. Replace::Never protects a copy that appeared in the meantime.
    Engine::SafeFile::TempBeside temp(copy, "copy", sample);
    Engine::SafeFile::copyBytes(sample, temp.path(), copy);
    Engine::SafeFile::flushFile(temp.path(), copy);
    temp.renameInto(copy, Engine::SafeFile::Replace::Never);
}

} // namespace

QString sampleDbase(const QString& programFolder)
{
    const QString sample = programFolder + QLatin1Char('/') + sampleName;
    if (writable(programFolder)) {
        return sample;
    }
    const QString copy = VelSys::dataDir() + QLatin1Char('/') + sampleName;
    // An existing copy wins even if the program's sample is gone; with neither present, the
    // sample's path is returned although no file is there.
    if (QFileInfo::exists(copy) || !QFileInfo::exists(sample)) {
        return QFileInfo::exists(copy) ? copy : sample;
    }
    QString chosen = sample;
    VelError::trap(QLatin1String(VelError::Tags::Globals::sampleDbase), [&] {
        copySample(sample, copy);
        // Reached only when copySample did not throw; otherwise chosen still names the program's
        // own file.
        chosen = copy;
    });
    return chosen;
}

} // namespace Globals
