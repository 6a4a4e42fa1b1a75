/*
 * Builds the About box in code from fixed positions, then fills in the title and version when its
 * constructor runs Form_Load. Centring happens there, again when the box is shown, and on later
 * moves until the frame margins are known. The OK button and the title bar's close control both
 * end in accept(), while a plain Esc is swallowed before QDialog sees it.
 */
#include "mainwin/fAbout.h"

#include "base/Twips.h"
#include "core/Globals.h"
#include "core/Title.h"
#include "core/VelForm.h"
#include "platform/Colours.h"
#include "platform/FitText.h"
#include "platform/Forms.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QWindow>

namespace {

// The rectangle only carries x, y, width and height in twips; it becomes pixels when the geometry
// is set.
QLabel* makeLabel(QWidget* parent, const char* name, const QString& caption, const QColor& colour,
                  const QRect& twips)
{
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    // Without this a QLabel does not paint the grey set as its Window colour below.
    label->setAutoFillBackground(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    // The background is read back from the palette, so it has to be set before the text colour is
    // worked out against it.
    palette.setColor(QPalette::WindowText,
                     Platform::readableOn(palette.color(QPalette::Window), colour));
    label->setPalette(palette);
    label->setGeometry(Twips::toPixels(twips.x(), twips.y(), twips.width(), twips.height()));
    return label;
}

} // namespace

fAbout::fAbout(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fAbout"));
    setWindowTitle(QStringLiteral("About"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setModal(true);
    setProperty("helpContext", 0);
    // The caller keeps the box on the stack, so closing must not delete it.
    setAttribute(Qt::WA_DeleteOnClose, false);

    QFont font = this->font();
    font.setPointSizeF(8.25);
    font.setBold(true);
    setFont(font);
    const QColor windowText = palette().color(QPalette::WindowText);

    lblProg = makeLabel(this, "lblProg", fAbout::tr("Program Name"), QColor(0x00, 0x00, 0x80),
                        {120, 60, 3615, 975});
    QFont large = font;
    large.setPointSizeF(18);
    lblProg->setFont(large);
    Label2 = makeLabel(this, "Label2", fAbout::tr("Copyright Notice"), windowText,
                       {1140, 1200, 1455, 195});
    lblVer = makeLabel(this, "lblVer", fAbout::tr("Ver x.x"), Qt::black, {120, 1560, 3495, 195});

    Command1 = new QPushButton(QStringLiteral("OK"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    // Children inherit the dialog's bold font, so the button needs its own copy with bold off.
    QFont regular = font;
    regular.setBold(false);
    Command1->setFont(regular);
    Command1->setGeometry(Twips::toPixels(1380, 2580, 795, 375));
    Command1->setFocus();
    connect(Command1, &QPushButton::clicked, this, &fAbout::Command1_Click);

    const QRect client = Twips::toPixels(2055, 2940, 3855, 3090);
    setGeometry(client);
    setFixedSize(client.size());

    Platform::Forms::load(this);
    // Runs last because it writes through the label pointers set above.
    Form_Load();
}

void fAbout::Form_Load()
{
    VelForm::CenterForm(*this, parentWidget());
    lblVer->setText(Globals::versionText());
    lblProg->setText(Globals::gsAppTitle);
    setWindowTitle(tr("About %1").arg(Globals::gsAppTitle));
    for (QLabel* label : {lblProg, Label2, lblVer}) {
        // Fitting comes after the real texts have replaced the placeholder captions.
        Platform::FitText::fitLabel(*label);
    }
}

void fAbout::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    centreOuterFrame();
}

void fAbout::moveEvent(QMoveEvent* event)
{
    QDialog::moveEvent(event);
    // Once the margins are known, moves are left alone, so the user can drag the box away from the
    // centre.
    if (isVisible() && !m_frameKnown) {
        centreOuterFrame();
    }
}

void fAbout::centreOuterFrame()
{
    // Before the native window exists there is no handle, and all-zero margins count as not yet
    // told. The flag is set before CenterForm, so a move made there does not centre a second time
    // once the margins are known.
    m_frameKnown = windowHandle() != nullptr && !windowHandle()->frameMargins().isNull();
    VelForm::CenterForm(*this, parentWidget());
}

void fAbout::Command1_Click()
{
    accept();
}

void fAbout::keyPressEvent(QKeyEvent* event)
{
    // No button is the cancel button, so Esc does nothing.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Passed on, the key would make QDialog call reject(), which closes the box here.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// QDialog's close handling calls this, so exec() returns Accepted for the close control as well.
void fAbout::reject()
{
    accept();
}
