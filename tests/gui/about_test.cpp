// The About box, shown from the "&Help" menu.
#include <QPushButton>
#include <memory>

#include "Dialogs.h"
#include "GuiFixture.h"
#include "uAbout.h"
#include "uMain.h"

namespace {

using namespace guitest;

TEST(AboutTest, HelpAboutShowsTheBoxModallyAndOkClosesIt) {
  DialogScript script;
  auto frm = std::make_unique<TFrmMain>();
  ASSERT_TRUE(ShowActive(frm.get()));

  bool closedByEnter = false;
  // Must exist before the menu command: the box runs its own event loop there, and only the
  // driver's timer reaches these checks while it is open.
  ModalDriver<TFrmAbout> driver([&](TFrmAbout* about) {
    EXPECT_EQ(about->windowTitle(), "About");
    EXPECT_EQ(about->parentWidget(), frm.get());
    // Fixed size, a title and a close box only.
    EXPECT_EQ(about->size(), QSize(343, 259));
    // Equal minimum and maximum sizes keep the user from resizing the box.
    EXPECT_EQ(about->minimumSize(), QSize(343, 259));
    EXPECT_EQ(about->maximumSize(), QSize(343, 259));
    const Qt::WindowFlags flags = about->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowContextHelpButtonHint));
    // Centred on the main window.
    EXPECT_LE((about->frameGeometry().center() - frm->frameGeometry().center()).manhattanLength(), 4);

    auto* memo = Find<QLabel>(about, "Memo1");
    // A failed ASSERT leaves only this lambda, with the box still open; the driver then rejects it
    // after about 100 ticks of 10 ms.
    ASSERT_NE(memo, nullptr);
    // Passing the label's own text makes the text comparison trivial; what counts here is plain
    // format, no frame, word wrap and a height that fits.
    ExpectPrompt(about, memo->text());
    const QStringList lines = memo->text().split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], "VEKDemo version 1.0");
    EXPECT_EQ(lines[1], "");
    EXPECT_TRUE(lines[2].contains("VEK database engine"));

    auto* ok = Find<QPushButton>(about, "Button1");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), "OK");
    EXPECT_TRUE(ok->isDefault());
    // Enter presses the default button.
    QTest::keyClick(about, Qt::Key_Return);
    // Read before the driver could reject the box, so true means that Enter closed it.
    closedByEnter = !about->isVisible();
  });
  // True only says that the menu opened, so Seen() must confirm that the item showed the box.
  ASSERT_TRUE(ChooseMenuItem(frm.get(), Qt::Key_H, Qt::Key_A));
  EXPECT_TRUE(driver.Seen());
  EXPECT_TRUE(closedByEnter);
  // The box is destroyed when the command ends.
  EXPECT_EQ(frm->findChild<TFrmAbout*>(), nullptr);
  EXPECT_TRUE(script.Messages().isEmpty());
}

TEST(AboutTest, ClickingOkClosesTheBoxAndChangesNothing) {
  DialogScript script;
  auto frm = std::make_unique<TFrmMain>();
  ASSERT_TRUE(ShowActive(frm.get()));
  ModalDriver<TFrmAbout> driver(
      [](TFrmAbout* about) { QTest::mouseClick(Find<QPushButton>(about, "Button1"), Qt::LeftButton); });
  ASSERT_TRUE(ChooseMenuItem(frm.get(), Qt::Key_H, Qt::Key_A));
  EXPECT_TRUE(driver.Seen());
  // The caption carries no file name or record range while no table is open.
  EXPECT_EQ(frm->windowTitle(), "VEKDemo");
  EXPECT_EQ(frm->Table().CurTable(), nullptr);
}

}  // namespace
