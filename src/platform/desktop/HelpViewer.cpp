/*
 * Shows one help file in a window with contents, index and search tabs beside a topic browser. The
 * constructor loads the file into a help engine first, because the browser and the tabs are built
 * around that engine. Links, index entries, search results and identifiers found by showTopic lead
 * to setSource on the browser, whose loadResource reads the page from the engine. A change of
 * source then selects the matching entry in the contents tree. When loading fails, the engine
 * stays null, the tabs are disabled and a page with the reason stays in view.
 */
#include "platform/desktop/HelpViewer.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHelpContentWidget>
#include <QHelpEngine>
#include <QHelpIndexWidget>
#include <QHelpLink>
#include <QHelpSearchEngine>
#include <QHelpSearchQueryWidget>
#include <QHelpSearchResultWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <QVBoxLayout>

namespace Platform {

namespace {

// The values are used as tab positions, so they must follow the order in which buildNavigation
// adds the tabs.
enum Tab
{
    ContentsTab,
    IndexTab,
    SearchTab
};

// Builds the viewer's own message pages. The texts are escaped, so a file name holding "<" or "&"
// shows as written. Heading and text go in through one arg call, so a "%2" inside the heading is
// not taken for a placeholder.
QString page(const QString& heading, const QString& text, const QString& detail = QString())
{
    QString html = QStringLiteral("<html><head><title>%1</title></head><body><h1>%1</h1><p>%2</p>")
                       .arg(heading.toHtmlEscaped(), text.toHtmlEscaped());
    if (!detail.isEmpty()) {
        html += QStringLiteral("<p><i>%1</i></p>").arg(detail.toHtmlEscaped());
    }
    return html + QStringLiteral("</body></html>");
}

} // namespace

// Context 12 gives "context.12".
QString helpContextId(int context)
{
    return QStringLiteral("context.") + QString::number(context);
}

HelpTopicBrowser::HelpTopicBrowser(QHelpEngine* engine, QWidget* parent)
    : QTextBrowser(parent), m_engine(engine)
{
    setObjectName(QStringLiteral("brwTopic"));
    setAccessibleName(QCoreApplication::translate("HelpViewer", "Help topic"));
}

QVariant HelpTopicBrowser::loadResource(int type, const QUrl& name)
{
    // A page names its style sheets and pictures relative to itself: "style.css" asked for by
    // "doc/intro.html" becomes "doc/style.css" in the same help file.
    const QUrl url = name.isRelative() ? source().resolved(name) : name;
    if (url.scheme() != QLatin1String("qthelp")) {
        return QTextBrowser::loadResource(type, name);
    }
    if (m_engine != nullptr) {
        const QByteArray bytes = m_engine->fileData(url);
        // Empty data counts as not found, so a page stored with no content gets the message below
        // too.
        if (!bytes.isEmpty()) {
            return bytes;
        }
    }
    // Only a page is replaced by a message. For a style sheet or picture the invalid result lets
    // the topic appear without it.
    if (type == QTextDocument::HtmlResource) {
        return page(tr("Topic not found"),
                    tr("The help file holds no page %1. Choose a topic from the Contents or the "
                       "Index.")
                        .arg(url.fileName()));
    }
    return {};
}

HelpViewer::HelpViewer(const QString& helpFile) : m_helpFile(helpFile)
{
    setObjectName(QStringLiteral("fHelp"));
    setWindowTitle(tr("%1 Help").arg(QApplication::applicationName()));
    // The viewer never keeps the program running once the main window has closed.
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(880, 620);

    // This comes before the browser, which keeps the engine pointer it is given. buildNavigation
    // in turn needs the engine, the browser and the tab widget.
    const bool loaded = loadHelpFile();
    m_browser = new HelpTopicBrowser(m_engine, this);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("tabHelp"));
    buildNavigation();

    auto* splitter = new QSplitter(this);
    splitter->addWidget(m_tabs);
    splitter->addWidget(m_browser);
    // Only the browser has a stretch factor, so it takes the extra width when the window grows.
    splitter->setStretchFactor(1, 3);
    setCentralWidget(splitter);

    auto* bar = addToolBar(tr("Navigation"));
    bar->setObjectName(QStringLiteral("tlbHelp"));
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto* back = bar->addAction(style()->standardIcon(QStyle::SP_ArrowBack), tr("&Back"), m_browser,
                                &QTextBrowser::backward);
    back->setObjectName(QStringLiteral("actBack"));
    back->setShortcut(QKeySequence::Back);
    // There is no history yet, and the signal connected next reports only later changes, so the
    // button has to start disabled.
    back->setEnabled(false);
    connect(m_browser, &QTextBrowser::backwardAvailable, back, &QAction::setEnabled);
    auto* forward = bar->addAction(style()->standardIcon(QStyle::SP_ArrowForward), tr("&Forward"),
                                   m_browser, &QTextBrowser::forward);
    forward->setObjectName(QStringLiteral("actForward"));
    forward->setShortcut(QKeySequence::Forward);
    forward->setEnabled(false);
    connect(m_browser, &QTextBrowser::forwardAvailable, forward, &QAction::setEnabled);
    auto* contents = bar->addAction(tr("&Contents"), this, &HelpViewer::showContents);
    contents->setObjectName(QStringLiteral("actContents"));
    auto* onHelp = bar->addAction(tr("&How to use Help"), this, &HelpViewer::showHelpOnHelp);
    onHelp->setObjectName(QStringLiteral("actHelpOnHelp"));
    onHelp->setShortcut(QKeySequence::HelpContents);
    // Both actions look up a topic in the engine, so they stay disabled without one.
    for (QAction* action : {contents, onHelp}) {
        action->setEnabled(loaded);
    }

    if (!loaded) {
        m_browser->setHtml(m_problem);
    }
}

// As a child the engine would be deleted by the base class destructor, which runs only after the
// member m_collectionDir has been destroyed. Deleting it here also takes it off the window's list
// of children, so it is not deleted twice.
HelpViewer::~HelpViewer()
{
    // The engine and its background indexer work in the collection folder, so they stop before
    // the folder is removed; otherwise the indexer can make it again and leave it behind.
    delete m_engine;
}

// On failure m_problem holds a finished page and m_engine stays null, which is what the other
// methods test. A half set-up engine is destroyed on return, while its folder still exists.
bool HelpViewer::loadHelpFile()
{
    const QString name = QDir::toNativeSeparators(m_helpFile);
    const QString reinstall = tr("Installing the program again restores it. Everything else in "
                                 "the program works without it.");
    if (!QFileInfo(m_helpFile).isFile()) {
        m_problem =
            page(tr("The help file cannot be found"),
                 tr("Help looked for the file %1, which is not there. ").arg(name) + reinstall);
        return false;
    }
    m_collectionDir = std::make_unique<QTemporaryDir>();
    if (!m_collectionDir->isValid()) {
        m_problem = page(tr("Help cannot be shown"),
                         tr("No temporary folder could be made for the help index: %1.")
                             .arg(m_collectionDir->errorString()));
        return false;
    }
    auto engine =
        std::make_unique<QHelpEngine>(m_collectionDir->filePath(QStringLiteral("Halvoren.qhc")));
    engine->setReadOnly(false); // the collection is ours alone
    // Registering is what reads the file; the second set-up loads what it registered.
    if (!engine->setupData() || !engine->registerDocumentation(m_helpFile) ||
        !engine->setupData() || engine->registeredDocumentations().isEmpty()) {
        m_problem =
            page(tr("The help file cannot be read"),
                 tr("The file %1 is damaged or is not a help file. ").arg(name) + reinstall,
                 engine->error().isEmpty() ? QString()
                                           : tr("The help engine says: %1").arg(engine->error()));
        return false;
    }
    // From here the window owns the engine; until now the unique_ptr freed it on each early
    // return.
    engine->setParent(this);
    m_engine = engine.release();
    return true;
}

// Adds the three tabs in the order of the Tab values, with or without an engine.
void HelpViewer::buildNavigation()
{
    auto* indexPage = new QWidget;
    auto* indexLayout = new QVBoxLayout(indexPage);
    auto* prompt = new QLabel(tr("&Type the first letters of the word you are looking for:"));
    prompt->setWordWrap(true);
    // Made before the early return below, because showSearch uses the field even when there is no
    // engine.
    m_keyword = new QLineEdit;
    m_keyword->setObjectName(QStringLiteral("txtKeyword"));
    m_keyword->setClearButtonEnabled(true);
    prompt->setBuddy(m_keyword);
    indexLayout->addWidget(prompt);
    indexLayout->addWidget(m_keyword);

    auto* searchPage = new QWidget;
    auto* searchLayout = new QVBoxLayout(searchPage);

    if (m_engine == nullptr) {
        auto* contents = new QLabel(tr("No contents: the help file could not be loaded."));
        contents->setWordWrap(true);
        contents->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_tabs->addTab(contents, tr("Contents"));
        m_tabs->addTab(indexPage, tr("Index"));
        m_tabs->addTab(searchPage, tr("Search"));
        // Besides greying the tabs, this tells present() not to switch between them.
        m_tabs->setEnabled(false);
        return;
    }

    QHelpContentWidget* contents = m_engine->contentWidget();
    contents->setObjectName(QStringLiteral("treeContents"));
    contents->setAccessibleName(tr("Contents"));
    connect(contents, &QHelpContentWidget::linkActivated, m_browser,
            [this](const QUrl& url) { m_browser->setSource(url); });
    // The contents tree is filled in the background. A topic opened before that could not be found
    // in it, so the selection is brought up to date once the tree exists. Depth 0 opens the
    // top-level entries only.
    connect(m_engine->contentModel(), &QHelpContentModel::contentsCreated, this, [this] {
        m_engine->contentWidget()->expandToDepth(0);
        syncContents(m_browser->source());
    });
    // Connected only when there is an engine, since syncContents uses m_engine without testing it.
    connect(m_browser, &QTextBrowser::sourceChanged, this, &HelpViewer::syncContents);
    m_tabs->addTab(contents, tr("Contents"));

    QHelpIndexWidget* index = m_engine->indexWidget();
    index->setObjectName(QStringLiteral("lstIndex"));
    index->setAccessibleName(tr("Index"));
    indexLayout->addWidget(index);
    connect(m_keyword, &QLineEdit::textChanged, index,
            [index](const QString& text) { index->filterIndices(text); });
    connect(m_keyword, &QLineEdit::returnPressed, index, &QHelpIndexWidget::activateCurrentItem);
    m_keyword->installEventFilter(this);
    connect(index, &QHelpIndexWidget::documentActivated, m_browser,
            [this](const QHelpLink& document) { m_browser->setSource(document.url); });
    // A keyword that leads to several topics opens the first of them, without asking which one is
    // wanted.
    connect(index, &QHelpIndexWidget::documentsActivated, m_browser,
            [this](const QList<QHelpLink>& documents) {
                if (!documents.isEmpty()) {
                    m_browser->setSource(documents.constFirst().url);
                }
            });
    m_tabs->addTab(indexPage, tr("Index"));

    QHelpSearchEngine* search = m_engine->searchEngine();
    QHelpSearchQueryWidget* query = search->queryWidget();
    query->setObjectName(QStringLiteral("qrySearch"));
    QHelpSearchResultWidget* results = search->resultWidget();
    results->setObjectName(QStringLiteral("lstResults"));
    results->setAccessibleName(tr("Search results"));
    searchLayout->addWidget(query);
    searchLayout->addWidget(results, 1);
    connect(query, &QHelpSearchQueryWidget::search, search,
            [search, query] { search->search(query->searchInput()); });
    connect(results, &QHelpSearchResultWidget::requestShowLink, m_browser,
            [this](const QUrl& url) { m_browser->setSource(url); });
    // Searching waits for the full-text index, which is built in the background.
    connect(search, &QHelpSearchEngine::indexingStarted, query,
            [query] { query->setEnabled(false); });
    connect(search, &QHelpSearchEngine::indexingFinished, query,
            [query] { query->setEnabled(true); });
    // The query stays disabled until indexingFinished arrives. The signals are connected before
    // indexing is scheduled, so neither its start nor its end can be missed.
    query->setEnabled(false);
    search->scheduleIndexDocumentation();
    m_tabs->addTab(searchPage, tr("Search"));
}

// Passes the four movement keys to the index list and keeps them from the field. The focus stays
// in the field, so the user can go on typing, and Enter opens the entry the keys have reached.
bool HelpViewer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_keyword && m_engine != nullptr && event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            QCoreApplication::sendEvent(m_engine->indexWidget(), event);
            return true;
        default:
            break;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// Brings the window to the front on the given tab. With no help file the tabs are disabled and the
// tab stays as it is.
void HelpViewer::present(int tab)
{
    if (m_tabs->isEnabled()) {
        m_tabs->setCurrentIndex(tab);
    }
    // show() alone would leave a minimized window minimized.
    if (isMinimized()) {
        showNormal();
    } else {
        show();
    }
    raise();
    activateWindow();
}

void HelpViewer::showContents()
{
    present(ContentsTab);
    showTopic(QString::fromLatin1(helpContentsId), tr("The help file has no contents page."));
    if (m_engine != nullptr) {
        m_engine->contentWidget()->expandToDepth(0);
    }
}

// Opens the Index tab with an empty keyword, not the full-text search. A topic already open stays
// in view; the contents page is loaded only when the browser has no source.
void HelpViewer::showSearch()
{
    present(IndexTab);
    m_keyword->clear();
    if (m_engine != nullptr) {
        // Clearing a field that is already empty sends no textChanged, so the filter is reset here
        // as well.
        m_engine->indexWidget()->filterIndices(QString());
        if (m_browser->source().isEmpty()) {
            showTopic(QString::fromLatin1(helpContentsId), QString());
        }
    }
    m_keyword->setFocus();
}

void HelpViewer::showHelpOnHelp()
{
    // Passing the current tab back leaves the user's choice of tab alone.
    present(m_tabs->currentIndex());
    showTopic(QString::fromLatin1(helpOnHelpId),
              tr("The help file has no page on how to use Help."));
}

// For context 12 this opens the topic with the identifier "context.12". If the file has none, the
// message page names the number 12.
void HelpViewer::showContext(int context)
{
    present(m_tabs->currentIndex());
    showTopic(helpContextId(context),
              tr("There is no help topic for this item (context number %1). Look for it in the "
                 "Contents or the Index.")
                  .arg(context));
}

// Opens the first topic registered under the identifier, or a message page when there is none. The
// message is set as plain HTML and not as a source, so the contents tree keeps its selection.
void HelpViewer::showTopic(const QString& identifier, const QString& missingText)
{
    if (m_engine == nullptr) {
        return; // the page that says why stays in view
    }
    const QList<QHelpLink> documents = m_engine->documentsForIdentifier(identifier);
    if (documents.isEmpty()) {
        m_browser->setHtml(page(tr("No help topic"), missingText));
        return;
    }
    m_browser->setSource(documents.constFirst().url);
}

void HelpViewer::syncContents(const QUrl& url)
{
    QHelpContentWidget* contents = m_engine->contentWidget();
    // The part after "#" is dropped, so a link to "intro.html#setup" still selects the entry for
    // "intro.html".
    const QModelIndex item = contents->indexOf(url.adjusted(QUrl::RemoveFragment));
    // A page that the contents do not list leaves the selection where it was. Setting the current
    // entry does not activate its link, so the page is not loaded a second time.
    if (item.isValid()) {
        contents->setCurrentIndex(item);
        contents->scrollTo(item);
    }
}

} // namespace Platform
