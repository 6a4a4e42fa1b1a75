/*
 * Narrows a label's font step by step, measuring the text against the label's contents rectangle
 * each time.
 */
#include "platform/FitText.h"

#include <QFontMetrics>
#include <QLabel>

namespace Platform::FitText {

namespace {

constexpr int narrowest = 70; // per cent of the normal width

bool fits(const QLabel& label, const QFont& font)
{
    const QRect room = label.contentsRect();
    const int flags =
        static_cast<int>(label.alignment()) | (label.wordWrap() ? Qt::TextWordWrap : 0);
    // Wrapped text breaks at the room's width, but one long word can still stick out, so width and
    // height are both checked.
    const QRect needed = QFontMetrics(font).boundingRect(QRect(0, 0, room.width(), room.height()),
                                                         flags, label.text());
    return needed.width() <= room.width() && needed.height() <= room.height();
}

} // namespace

void fitLabel(QLabel& label)
{
    QFont font = label.font();
    // Starts from normal width again, so a label narrowed earlier can widen for shorter text.
    font.setStretch(QFont::Unstretched);
    for (int stretch = QFont::Unstretched; stretch > narrowest; stretch -= 5) {
        font.setStretch(stretch);
        if (fits(label, font)) {
            break;
        }
    }
    label.setFont(font);
}

} // namespace Platform::FitText
