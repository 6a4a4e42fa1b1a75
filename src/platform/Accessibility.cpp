/*
 * Gives screen readers a combo box's purpose as its name and its current choice as its value.
 * install() registers factory() with Qt, which calls it when an object's accessible interface is
 * first asked for. Combo boxes get a NamedComboBox, which reads the live widget on each query and
 * keeps no copy of its state.
 */
#include "platform/Accessibility.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>

namespace Platform::Accessibility {

namespace {

class NamedComboBox : public QAccessibleWidget
{
public:
    explicit NamedComboBox(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            return name();
        case QAccessible::Value:
            return box()->isEditable() ? box()->lineEdit()->text() : box()->currentText();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    // The list of choices, and the box to type into where there is one.
    int childCount() const override { return box()->isEditable() ? 2 : 1; }
    QAccessibleInterface* child(int index) const override
    {
        if (index == 0) {
            return QAccessible::queryAccessibleInterface(box()->view());
        }
        if (index == 1 && box()->isEditable()) {
            return QAccessible::queryAccessibleInterface(box()->lineEdit());
        }
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (child == nullptr) {
            return -1;
        }
        // Compared by the object behind the interface; the numbers must match child(): 0 for the
        // list, 1 for the edit field, -1 for anything else.
        if (child->object() == box()->view()) {
            return 0;
        }
        return box()->isEditable() && child->object() == box()->lineEdit() ? 1 : -1;
    }

    QStringList actionNames() const override
    {
        return QStringList{showMenuAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override
    {
        // Press opens the list as well; other actions go to Qt's own handling.
        if (action == showMenuAction() || action == pressAction()) {
            box()->showPopup();
        } else {
            QAccessibleWidget::doAction(action);
        }
    }

private:
    QComboBox* box() const { return static_cast<QComboBox*>(widget()); }

    QString name() const
    {
        if (!box()->accessibleName().isEmpty()) {
            return box()->accessibleName();
        }
        // The label whose buddy the box is, without its access key's mark.
        for (const auto& relation : relations(QAccessible::Label)) {
            if (auto* label = qobject_cast<const QLabel*>(relation.first->object())) {
                QString text = label->text();
                // Drops an & that no other & follows: "&File" becomes "File", and "A && B" keeps
                // its first & and reads "A & B".
                text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
                return text;
            }
        }
        return {};
    }
};

QAccessibleInterface* factory(const QString& className, QObject* object)
{
    // Qt asks with the object's class name, then with those of its base classes, so a class
    // derived from QComboBox gets here too. Null leaves the object to other factories.
    if (className == QLatin1String("QComboBox")) {
        if (auto* box = qobject_cast<QComboBox*>(object)) {
            return new NamedComboBox(box);
        }
    }
    return nullptr;
}

} // namespace

void install()
{
    static const bool installed = [] {
        QAccessible::installFactory(&factory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace Platform::Accessibility
