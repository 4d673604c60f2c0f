// The toolkit's floor for the start benchmark: a Qt Widgets window and nothing else, no camera
// and no media framework, painting a picture and a line of text (any window with controls loads
// fonts) at its first paint. Its top half is white below the text, where the host's part looks
// for the program's camera band; its lower half holds eight colour bars as the kernel's virtual
// camera shows them, where the guest's part looks for a picture.
#include <QApplication>
#include <QPainter>
#include <QWidget>

namespace {

class BareWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        static const QColor bars[] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                                      {191, 0, 191},   {191, 0, 0},   {0, 0, 191},   {0, 0, 0}};
        QPainter painter(this);
        painter.fillRect(0, 0, width(), height() / 2, Qt::white);
        painter.drawText(8, 24, windowTitle());
        for (int i = 0; i < 8; ++i)
            painter.fillRect(i * width() / 8, height() / 2, (i + 1) * width() / 8 - i * width() / 8,
                             height() - height() / 2, bars[i]);
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    BareWindow window;
    window.setWindowTitle("Bare window");
    window.resize(640, 480);
    window.show();
    return app.exec();
}
