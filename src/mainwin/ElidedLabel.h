#pragma once

#include <QLabel>

// A one-line label that shows as much of its text as its width allows, cut in the middle so both
// ends stay readable: for a database path, the folder it starts in and the file's own name.
class ElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return m_fullText; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void elide();

    QString m_fullText;
};
