// vekdemo_xgrab OUT.png [X Y WIDTH HEIGHT]: saves what the X server of
// $DISPLAY shows, the whole screen or the given rectangle of it, as a PNG.
// The end-to-end test takes its screenshots with it (a window with its
// frame is a rectangle of the screen).
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QStringList>
#include <cstdio>

int main(int argc, char* argv[]) {
  qputenv("QT_QPA_PLATFORM", "xcb");
  QGuiApplication app(argc, argv);
  const QStringList args = QGuiApplication::arguments();
  if (args.size() != 2 && args.size() != 6) {
    std::fprintf(stderr, "usage: vekdemo_xgrab OUT.png [X Y WIDTH HEIGHT]\n");
    return 2;
  }
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) {
    std::fprintf(stderr, "vekdemo_xgrab: no screen\n");
    return 1;
  }
  int rect[4] = {0, 0, -1, -1};
  for (int i = 0; i < 4 && args.size() == 6; ++i) {
    bool ok = false;
    rect[i] = args.at(2 + i).toInt(&ok);
    if (!ok) {
      std::fprintf(stderr, "vekdemo_xgrab: not a number: %s\n", qPrintable(args.at(2 + i)));
      return 2;
    }
  }
  const QPixmap shot = screen->grabWindow(0, rect[0], rect[1], rect[2], rect[3]);
  if (shot.isNull() || !shot.save(args.at(1), "PNG")) {
    std::fprintf(stderr, "vekdemo_xgrab: cannot save %s\n", qPrintable(args.at(1)));
    return 1;
  }
  return 0;
}
