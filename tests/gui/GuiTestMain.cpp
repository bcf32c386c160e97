// Test main of the GUI tests: one QApplication for all of them, on Qt's
// offscreen platform unless the environment names another.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The program's settings go to a folder of this run, never to the user's.
  QTemporaryDir settings;
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(settings.path()));
  QApplication app(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("VEKDemo"));
  QApplication::setApplicationName(QStringLiteral("VEKDemo"));
  // Tests close main windows without ending the test program.
  QApplication::setQuitOnLastWindowClosed(false);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
