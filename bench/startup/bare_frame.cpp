// The least a Qt program with a multiple-document main window does to show it: the baseline of
// the start-up benchmark.
#include <QApplication>
#include <QMainWindow>
#include <QMdiArea>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QMainWindow frame;
    frame.setCentralWidget(new QMdiArea(&frame)); // owned by the frame
    frame.show();
    return QApplication::exec();
}
