// Renders ranq.svg into the PNG sizes of the application icon, through Qt's SVG image plugin.
// Usage: ranq_render_icons <ranq.svg> <output directory>; writes ranq_<size>.png for each size.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QTextStream>

int main(int argc, char** argv) {
    // Nothing is shown: render without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    QTextStream err(stderr);
    if (args.size() != 3) {
        err << "usage: ranq_render_icons <ranq.svg> <output directory>\n";
        return 2;
    }
    for (const int size : {16, 32, 48, 64, 128, 256}) {
        QImageReader reader(args[1]);
        reader.setScaledSize(QSize(size, size));
        QImage image = reader.read();
        if (image.isNull()) {
            err << "cannot render " << args[1] << ": " << reader.errorString() << '\n';
            return 1;
        }
        image = image.convertToFormat(QImage::Format_ARGB32);
        const QString out = QDir(args[2]).filePath(QStringLiteral("ranq_%1.png").arg(size));
        if (!image.save(out, "PNG")) {
            err << "cannot write " << out << '\n';
            return 1;
        }
    }
    return 0;
}
