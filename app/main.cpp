#include "app/mainwindow.h"
#include "app/qt_translation.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // Without it the standard buttons read Yes/No/OK/Cancel; the window works either way.
    InstallQtChineseTranslation(app);
    MainWindow window;
    window.show();
    return app.exec();
}
