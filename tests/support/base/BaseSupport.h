#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// What every suite may use, over the base layer alone: folders, files and the built tools.
namespace TestSupport {

// The folder of the built program, with the sample database and the help file.
QString binDir();

// The holder program (tests/support/tools/holder.cpp), for tests that run it themselves.
QString holderProgram();

// A temporary folder that is also the configuration folder (settings file, error log) while it
// lives.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    QString path(const QString& name = QString()) const;

private:
    QTemporaryDir m_dir;
    QByteArray m_oldConfig;
    bool m_hadConfig = false;
};

void writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);

// The files in a folder, hidden ones included, by name; the error log of a sandbox left out.
QStringList folderListing(const QString& folder);

// A sample file of the older engine in the source tree (tests/fixtures/jet).
QString jetFixture(const QString& name);

// What an mdbtools command prints; empty when the tools are not installed.
QString mdbTool(const QString& tool, const QStringList& arguments);

// A small file system of its own for one test, mounted on folder; mounting needs privileges a
// CI machine may not grant, so a test without one skips.
class SmallDisk
{
public:
    SmallDisk(const QString& folder, int megabytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return m_mounted; }

    // Takes every free byte.
    void fill() const;
    // From now on nothing on it can be written.
    bool makeReadOnly() const;

private:
    QByteArray m_folder;
    bool m_mounted = false;
};

} // namespace TestSupport
