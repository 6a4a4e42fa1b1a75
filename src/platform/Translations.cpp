/*
 * Loads and installs Qt's translation and the program's for one locale, and removes them in
 * reverse order.
 */
#include "platform/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace Platform {

Translations::Translations(const QString& folder, const QLocale& locale)
{
    m_qtLoaded = m_qt.load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
                 QCoreApplication::installTranslator(&m_qt);
    // Installed last because Qt asks the newest translator first. The flag needs both load and
    // install to succeed, so the destructor removes just what was installed.
    m_programLoaded =
        m_program.load(locale, QStringLiteral("halvoren"), QStringLiteral("_"), folder) &&
        QCoreApplication::installTranslator(&m_program);
}

Translations::~Translations()
{
    if (m_programLoaded) {
        QCoreApplication::removeTranslator(&m_program);
    }
    if (m_qtLoaded) {
        QCoreApplication::removeTranslator(&m_qt);
    }
}

} // namespace Platform
