// The translation template the build writes holds every text the user can be shown, the engine's
// and the server's error messages too, so a translator meets them all.
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QXmlStreamReader>

// Compares the generated .ts file with what the program needs translated. initTestCase parses it
// once into m_sources, and holdsTheText looks up sample texts there, each under its own context.
// everyErrorTheEngineRaisesIsTranslated works from the other end: it does not use the parsed
// template but scans the engine's source files for errors built from plain literals, which could
// never reach a template.
class TestTranslationTemplate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void holdsTheText_data();
    void holdsTheText();
    void everyErrorTheEngineRaisesIsTranslated();

private:
    QSet<QString> m_sources; // "context|source"
    QSet<QString> m_texts;   // the sources alone
};

void TestTranslationTemplate::initTestCase()
{
    const QString path = QDir::cleanPath(TestSupport::binDir() + "/../translations/halvoren.ts");
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
    QXmlStreamReader xml(&file);
    QString context;
    while (!xml.atEnd()) {
        // In a .ts file a context's name comes before its messages, so the last name read belongs
        // to every source until the next one. "Engine" followed by "its first bytes" is stored as
        // "Engine|its first bytes".
        if (xml.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText(QXmlStreamReader::IncludeChildElements);
        } else if (xml.name() == QLatin1String("source")) {
            // IncludeChildElements takes in the text of nested elements, where the default would
            // raise an error.
            const QString source = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            m_sources.insert(context + u'|' + source);
            m_texts.insert(source);
        }
    }
    // A syntax error also ends the loop above, so without this check a broken file would look like
    // one with few texts.
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
}

void TestTranslationTemplate::holdsTheText_data()
{
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("source");
    QTest::newRow("password question")
        << "mdiMain"
        << "The server '%1' asks for a password.\n\nIt is kept for this run only and never saved.";
    QTest::newRow("connection string") << "Engine::Server"
                                       << "The connection string cannot be used: %1";
    QTest::newRow("connection lost")
        << "Engine::Server"
        << "The connection to the server '%1' was lost%2. What was not saved is kept; try again "
           "when the server is back.";
    QTest::newRow("repair detail") << "Engine"
                                   << "its first bytes";
    QTest::newRow("Cancel of long work") << "StatusPanels"
                                         << "Cancel";
    // The ampersand marks the access key and is part of the source; the XML reader has already
    // turned the file's &amp; back into it.
    QTest::newRow("dialog label") << "fServerTables"
                                  << "Server &table:";
    QTest::newRow("record selector") << "GridModel"
                                     << "Row %1";
}

void TestTranslationTemplate::holdsTheText()
{
    QFETCH(QString, context);
    QFETCH(QString, source);
    // The same text under another context does not count, since a translation is looked up by
    // context and source together.
    QVERIFY2(m_sources.contains(context + u'|' + source), qPrintable(context + ": " + source));
}

void TestTranslationTemplate::everyErrorTheEngineRaisesIsTranslated()
{
    // An error's description is what the message box shows: none may be made of plain literals.
    const QString engine = qEnvironmentVariable("HALVOREN_SOURCE_DIR") + "/src/engine";
    QVERIFY(QDir(engine).exists());
    // Matches Error(, a number or its name, a comma and then QStringLiteral, optionally with a
    // call such as prefix(x) + in between. Error(5, QStringLiteral("No table")) is caught and "No
    // table" captured; Error(5, tr("No table")) is not. \s* also spans line breaks, so wrapped
    // calls are found.
    static const QRegularExpression plain(QStringLiteral(
        "Error\\((?:VelError::)?(?:Number::)?\\w+,\\s*(?:\\w+\\([^()]*\\)\\s*\\+\\s*)?"
        "QStringLiteral\\(\"([^\"]*)\""));
    QStringList untranslated;
    int files = 0;
    for (QDirIterator it(engine, {"*.cpp"}, QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString path = it.next();
        ++files;
        const QString code = QString::fromUtf8(TestSupport::readFile(path));
        // All finds are collected before the test fails, so one run names every file and text
        // concerned.
        for (auto found = plain.globalMatch(code); found.hasNext();) {
            untranslated << QDir(engine).relativeFilePath(path) + ": " + found.next().captured(1);
        }
    }
    // An empty or wrong folder would yield no finds and pass, so more than 20 files must have been
    // read.
    QVERIFY(files > 20);
    QVERIFY2(untranslated.isEmpty(), qPrintable(untranslated.join('\n')));
}

QTEST_GUILESS_MAIN(TestTranslationTemplate)
#include "tst_translationtemplate.moc"
