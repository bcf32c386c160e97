// A test with the real main window shown and active, the file dialogs and
// messages answered by script_, and a fresh folder for table files.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <memory>

#include "Dialogs.h"
#include "GuiFixture.h"
#include "uMain.h"

namespace guitest {

class MainWindowFixture : public ::testing::Test {
 protected:
  explicit MainWindowFixture(const QString& folderPattern = QDir::tempPath() +
                                                            QStringLiteral("/vekdemo-XXXXXX"))
      : dir_(folderPattern) {}

  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // Every test starts as on a first run: no recent tables, no window
    // geometry, no folder last used.
    QSettings().clear();
    frm_ = std::make_unique<TFrmMain>();
    ASSERT_TRUE(ShowActive(frm_.get()));
  }

  // Closes the window (and with it any open table); every file dialog
  // asked for had its answer, and every answer was asked for.
  void TearDown() override {
    frm_.reset();
    EXPECT_EQ(script_.UnexpectedFileDialogs(), 0);
    EXPECT_EQ(script_.PendingFileAnswers(), 0u);
    EXPECT_EQ(script_.PendingQuestionAnswers(), 0u);
  }

  DialogScript script_;
  QTemporaryDir dir_;
  std::unique_ptr<TFrmMain> frm_;
};

}  // namespace guitest
