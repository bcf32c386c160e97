#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("VEKDemo");
  QMainWindow window;
  window.setWindowTitle("VEKDemo");
  window.resize(544, 375);
  window.show();
  return QApplication::exec();
}
