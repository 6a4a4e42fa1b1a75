// Every window and dialog as a screen reader meets it: walked through the accessibility
// interfaces, not the widgets, so what is checked is what the reader says. Every control has a
// name, a combo box is named by its label and not by its choice, and every text on the screen is
// heard: a name given to a label must not hide what it shows.
#include "ProgramSession.h"
#include "TestSupport.h"

#include "ScriptedServices.h"
#include "dbfiles/fServerTables.h"
#include "listsearch/DBGrid.h"
#include "listsearch/fDbEdit.h"
#include "mainwin/fAbout.h"
#include "mainwin/mdiMain.h"
#include "platform/Forms.h"
#include "platform/QtServices.h"
#include "platform/desktop/HelpViewer.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// The roles a user acts on, or reads from as a whole: each needs a name of its own.
bool needsName(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::List:
    case QAccessible::Table:
    case QAccessible::Tree:
    case QAccessible::ProgressBar:
    case QAccessible::PageTab:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::ColumnHeader:
    case QAccessible::RowHeader:
        return true;
    default:
        return false;
    }
}

QString withoutAccessKeys(QString text)
{
    static const QRegularExpression mark(QStringLiteral("&(?!&)"));
    return text.remove(mark).replace(QStringLiteral("&&"), QStringLiteral("&"));
}

// The text a widget puts on the screen, as the eye reads it.
QString visibleText(const QObject* object)
{
    if (const auto* label = qobject_cast<const QLabel*>(object)) {
        return label->textFormat() == Qt::RichText || Qt::mightBeRichText(label->text())
                   ? QString()
                   : withoutAccessKeys(label->text());
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(object)) {
        return withoutAccessKeys(button->text());
    }
    return {};
}

// The label a control is the buddy of, as the eye reads it.
QString labelText(const QWidget* control)
{
    const QWidget* window = control->window();
    for (const QLabel* label : window->findChildren<QLabel*>()) {
        if (label->buddy() == control) {
            return withoutAccessKeys(label->text());
        }
    }
    return {};
}

class Walk
{
public:
    QStringList faults;
    int visited = 0;

    void from(QObject* root) { visit(QAccessible::queryAccessibleInterface(root), 0); }

private:
    void visit(QAccessibleInterface* face, int depth)
    {
        if (face == nullptr || !face->isValid() || depth > 60 || face->state().invisible) {
            return;
        }
        ++visited;
        const QString name = face->text(QAccessible::Name).trimmed();
        const QString heard = name + u'\n' + face->text(QAccessible::Value) + u'\n' +
                              face->text(QAccessible::Description);
        const QString where = describe(face);
        if (needsName(face->role()) && name.isEmpty()) {
            faults << where + QStringLiteral(": no name");
        }
        if (heard.contains(QStringLiteral("indeicator"))) {
            faults << where + QStringLiteral(": says \"indeicator\"");
        }
        // What the eye sees, the ear hears: an elided text is heard in full.
        const QString shown = visibleText(face->object());
        for (const QString& part : shown.split(QChar(0x2026), Qt::SkipEmptyParts)) {
            if (!heard.contains(part.trimmed())) {
                faults << where + QStringLiteral(": shows \"%1\", says \"%2\"").arg(shown, name);
                break;
            }
        }
        if (face->role() == QAccessible::ComboBox) {
            const auto* box = qobject_cast<const QWidget*>(face->object());
            const QString label = box != nullptr ? labelText(box) : QString();
            if (!label.isEmpty() && name != label) {
                faults << where + QStringLiteral(": named \"%1\", not by its label \"%2\"")
                                      .arg(name, label);
            }
        }
        for (int i = 0; i < face->childCount(); ++i) {
            visit(face->child(i), depth + 1);
        }
    }

    static QString describe(QAccessibleInterface* face)
    {
        const QObject* object = face->object();
        QString name = object != nullptr ? object->objectName() : QString();
        for (const QObject* up = object; name.isEmpty() && up != nullptr; up = up->parent()) {
            name = up->objectName();
        }
        return QStringLiteral("%1 [%2 %3]")
            .arg(name, object != nullptr ? QLatin1String(object->metaObject()->className())
                                         : QLatin1String("-"))
            .arg(int(face->role()), 0, 16);
    }
};

} // namespace

class TestAccessibility : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void everyWindowIsHeard_data();
    void everyWindowIsHeard();

private:
    void start();
    // Shows the window, walks it, and hides or closes it again.
    void walk(QWidget& window);

    std::unique_ptr<TestSupport::Sandbox> m_sandbox;
    std::unique_ptr<Platform::ScriptedServices> m_services;
    TestSupport::ProgramSession m_program;
    QString m_database;
};

void TestAccessibility::init()
{
    m_sandbox = std::make_unique<TestSupport::Sandbox>();
    m_services = std::make_unique<Platform::ScriptedServices>();
}

void TestAccessibility::cleanup()
{
    m_program.end();
    m_services.reset();
    m_sandbox.reset();
}

void TestAccessibility::start()
{
    m_database = TestSupport::storeDefaultDatabase(
        *m_sandbox, {{"Alpha", "A. Person"}, {"Beta", "B. Baker"}, {"Gamma", "C. Cook"}});
    QVERIFY(m_program.start());
    QVERIFY(QTest::qWaitForWindowExposed(m_program.frame()));
}

void TestAccessibility::walk(QWidget& window)
{
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    Walk walk;
    walk.from(&window);
    QVERIFY(walk.visited > 3);
    QVERIFY2(walk.faults.isEmpty(), qPrintable(walk.faults.join(u'\n')));
}

void TestAccessibility::everyWindowIsHeard_data()
{
    QTest::addColumn<QString>("window");
    for (const char* window :
         {"main", "list-search", "Server Tables", "About", "message box", "help viewer"}) {
        QTest::newRow(window) << window;
    }
}

void TestAccessibility::everyWindowIsHeard()
{
    QFETCH(QString, window);
    start();
    if (window == QLatin1String("main")) {
        walk(*m_program.frame());
    } else if (window == QLatin1String("list-search")) {
        m_program.choose(QStringLiteral("mnuEdit"), QStringLiteral("mnuEditListSearch"));
        m_program.giveActivationBack();
        auto* form = m_program.frame()->mdiArea()->findChild<fDbEdit*>();
        QVERIFY(form != nullptr);
        form->DBGList()->setFocus();
        // The frame around it as well: the status bar tells of the open window.
        walk(*m_program.frame());
    } else if (window == QLatin1String("Server Tables")) {
        fServerTables dialog(
            m_database, [] { return true; }, m_program.frame());
        walk(dialog);
    } else if (window == QLatin1String("About")) {
        fAbout box(m_program.frame());
        walk(box);
    } else if (window == QLatin1String("message box")) {
        // The real message box, as the program shows it, walked while it is up.
        Platform::QtServices real;
        bool walked = false;
        QTimer::singleShot(0, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) {
                return; // nothing is up: the check below fails
            }
            walk(*box);
            walked = true;
            box->button(QMessageBox::Cancel)->click();
        });
        real.msgBox(QStringLiteral("Delete the 3 selected rows?"),
                    Platform::Style::OkCancel + Platform::Style::Exclamation, QString());
        QVERIFY(walked);
    } else {
        Platform::HelpViewer viewer(TestSupport::binDir() + QStringLiteral("/Halvoren.qch"));
        viewer.showContents();
        walk(viewer);
        viewer.showSearch();
        walk(viewer);
    }
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
