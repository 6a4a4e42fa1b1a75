// What any Qt program that shows Halvoren's first frame does at the least: the bare frame with a
// menu bar of four menus, a toolbar of five SVG pictures and a status bar of five text panels,
// and nothing else. The start-up benchmark prints how far it is from the bare frame, which tells
// what the widgets themselves cost (the fonts, the pictures) from what the program adds.
#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QMainWindow frame;
    frame.setCentralWidget(new QMdiArea(&frame)); // owned by the frame
    for (const char* menu : {"&File", "&Edit", "&Window", "&Help"}) {
        frame.menuBar()->addMenu(QString::fromLatin1(menu));
    }
    QToolBar* bar = frame.addToolBar(QStringLiteral("Toolbar"));
    for (const char* picture : {"new", "open", "print", "save", "help"}) {
        bar->addAction(QIcon(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(picture))),
                       QString());
    }
    for (const char* text : {"1.0", "Ready", "/home/user/Data/Halvoren.mdb", "1/2/27", "9:40"}) {
        frame.statusBar()->addWidget(new QLabel(QString::fromLatin1(text), &frame));
    }
    frame.show();
    return QApplication::exec();
}
