#pragma once

#include "platform/Desktop.h"

#include <QMainWindow>
#include <QString>
#include <QTextBrowser>
#include <QUrl>

#include <memory>

class QHelpEngine;
class QLineEdit;
class QTabWidget;
class QTemporaryDir;

namespace Platform {

// The help file's identifiers: every context number the program's windows and menu items carry
// names the topic "context.N"; the viewer's own pages are "contents" and "helponhelp".
QString helpContextId(int context);
inline constexpr const char* helpContentsId = "contents";
inline constexpr const char* helpOnHelpId = "helponhelp";

// Shows the topics of the help file, loading qthelp:// pages (and their style sheets) from the
// help engine; a page the file does not hold is shown as such instead of as a blank page.
class HelpTopicBrowser : public QTextBrowser
{
    Q_OBJECT
public:
    HelpTopicBrowser(QHelpEngine* engine, QWidget* parent);

    QVariant loadResource(int type, const QUrl& name) override;

private:
    QHelpEngine* m_engine; // null when the help file could not be loaded
};

// The help viewer: contents, index and full-text search beside the topic browser, with back and
// forward. One help file for its whole life; a file that is missing or damaged is reported in the
// viewer's own window.
class HelpViewer : public QMainWindow, public HelpWindow
{
    Q_OBJECT
public:
    explicit HelpViewer(const QString& helpFile);
    ~HelpViewer() override;

    void showContents() override;
    void showSearch() override;
    void showHelpOnHelp() override;
    void showContext(int context) override;

    const QString& helpFile() const override { return m_helpFile; }
    // Empty when the help file loaded; otherwise what the viewer tells the user.
    const QString& problem() const { return m_problem; }
    HelpTopicBrowser& browser() const { return *m_browser; }
    QHelpEngine* engine() const { return m_engine; }

protected:
    // The arrow and page keys in the keyword field move through the index below it.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool loadHelpFile();
    void buildNavigation();
    void present(int tab);
    void showTopic(const QString& identifier, const QString& missingText);
    void syncContents(const QUrl& url);

    QString m_helpFile;
    QString m_problem;
    // The engine's collection lives in a private folder, so the program's folder may be read-only.
    std::unique_ptr<QTemporaryDir> m_collectionDir;
    QHelpEngine* m_engine = nullptr; // child of this window
    QTabWidget* m_tabs = nullptr;
    QLineEdit* m_keyword = nullptr;
    HelpTopicBrowser* m_browser = nullptr;
};

} // namespace Platform
