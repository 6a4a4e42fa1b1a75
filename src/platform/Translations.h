#pragma once

#include <QLocale>
#include <QString>
#include <QTranslator>

namespace Platform {

// The translations of the user's language, installed for as long as the object lives: the
// program's own from its folder's translations/ (halvoren_<language>.qm) and Qt's for the
// standard dialogs. Where none is installed the texts stay as they are.
class Translations
{
public:
    explicit Translations(const QString& folder, const QLocale& locale = QLocale());
    ~Translations();
    Translations(const Translations&) = delete;
    Translations& operator=(const Translations&) = delete;

    bool programLoaded() const { return m_programLoaded; }

private:
    QTranslator m_qt;
    QTranslator m_program;
    bool m_qtLoaded = false;
    bool m_programLoaded = false;
};

} // namespace Platform
