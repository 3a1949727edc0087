// Makes the nine scaled variants of each image strip master and the Qt resource file that names
// them by resource identifier. Run at build time, before the desktop library is compiled.
//
//   ScaleImageStrips <output folder> <resource file> (<master> <first id> smooth|keyed)...
//
// Step s (0 to 8) of a strip is the master grown by a quarter of its size per step, rounded half
// up, written as <first id + s>.png. "keyed" strips mark transparency with magenta and are
// scaled without blending, so that no pixel mixes magenta into a picture; "smooth" strips carry
// alpha and are scaled with filtering.

#include <QFile>
#include <QImage>
#include <QString>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int Grown(int size, int step) {
    return (size * (4 + step) + 2) / 4;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "ScaleImageStrips: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || (argc - 3) % 3 != 0)
        return Fail(
            "usage: ScaleImageStrips <output folder> <resource file> (<master> <first id> smooth|keyed)...");
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QString resources = "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/strips\">\n";
    for (int arg = 3; arg < argc; arg += 3) {
        const QString master = QString::fromLocal8Bit(argv[arg]);
        const int firstId = std::atoi(argv[arg + 1]);
        const std::string mode = argv[arg + 2];
        if (firstId <= 0 || (mode != "smooth" && mode != "keyed"))
            return Fail("bad arguments for the master " + master.toStdString());
        QImage image(master);
        if (image.isNull())
            return Fail("cannot read the master " + master.toStdString());
        image = image.convertToFormat(mode == "keyed" ? QImage::Format_RGB32 : QImage::Format_ARGB32);
        for (int step = 0; step < 9; ++step) {
            const QImage scaled =
                step == 0 ? image
                          : image.scaled(Grown(image.width(), step), Grown(image.height(), step),
                                         Qt::IgnoreAspectRatio,
                                         mode == "keyed" ? Qt::FastTransformation : Qt::SmoothTransformation);
            const QString name = QString::number(firstId + step) + ".png";
            if (!scaled.save(folder + "/" + name, "PNG"))
                return Fail("cannot write " + (folder + "/" + name).toStdString());
            resources += "  <file alias=\"" + QString::number(firstId + step) + "\">" + name + "</file>\n";
        }
    }
    resources += "</qresource>\n</RCC>\n";
    QFile file(QString::fromLocal8Bit(argv[2]));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return Fail("cannot write the resource file");
    QTextStream(&file) << resources;
    return 0;
}
