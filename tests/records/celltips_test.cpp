// What a cell of the record list says when the pointer rests on it: the
// whole text of a value cut off by its column, and the exact value of a
// number whose text stands for another one (-0 shown as "0", a double
// with more digits than the 15 shown), which is what copy and export
// write. A cell that shows its value whole has no tooltip.
#include <QHelpEvent>
#include <QTextDocumentFragment>
#include <QToolTip>

#include "CellText.h"
#include "Locale.h"
#include "RecordsFixture.h"

namespace {

using namespace rectest;

const std::vector<FieldSpec> kFields = {{"Name", fkString}, {"Price", fkDouble}, {"Weight", fkSingle}};

// Longer than a third of the window, the widest a column is fitted; with
// markup that a tooltip must show as typed.
const std::string kLongName =
    "<b>Bartholomew</b>  Montgomery-Featherstonehaugh & Sons, purveyors of fine fasteners since 1887";

const std::vector<RecordTexts> kRecords = {
    {"Short", "2.5", "0.1"},   {kLongName, "-0", "-0"},  {"Third", "0.30000000000000004", "1e20"},
    {"Fourth", "1e20", "0.5"}, {"Fifth", "0.1", "1e-7"},
};

class CellTipsTest : public RecordsTest {
 protected:
  void TearDown() override {
    QToolTip::hideText();
    SetDecimalSeparator('.');
    RecordsTest::TearDown();
  }

  // Rests the pointer on the cell: the tooltip it shows as plain text, or
  // nothing when none shows.
  std::optional<QString> TipOf(int row, int column) {
    // The tip shown before goes after a moment.
    QToolTip::hideText();
    if (!WaitFor([] { return !QToolTip::isVisible(); })) ADD_FAILURE() << "a tooltip stays";
    QTableWidgetItem* cell = List()->item(row, column);
    if (!cell) {
      ADD_FAILURE() << "no cell " << row << ", " << column;
      return std::nullopt;
    }
    const QPoint at = List()->visualItemRect(cell).center();
    QHelpEvent event(QEvent::ToolTip, at, List()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(List()->viewport(), &event);
    if (!QToolTip::isVisible()) return std::nullopt;
    return QTextDocumentFragment::fromHtml(QToolTip::text())
        .toPlainText()
        .replace(QChar::Nbsp, QLatin1Char(' '));
  }
};

TEST_F(CellTipsTest, CutOffCellsShowTheirWholeTextAndRoundedNumbersTheirExactValue) {
  Open(MakeTableFile(QStringLiteral("tips.vek"), kFields, {}, kRecords));
  ASSERT_EQ(Rows()[1], (QStringList{QString::fromStdString(kLongName), "0", "0"}));
  ASSERT_EQ(Rows()[2][1], "0.3");
  const QString exact = QStringLiteral("Exact value, as copied and exported: ");
  struct Case {
    const char* label;
    int row;
    int column;
    std::optional<QString> tip;
  };
  const Case cases[] = {
      {"a string that fits", 0, 0, std::nullopt},
      {"a double shown whole", 0, 1, std::nullopt},
      {"a single shown with more digits than it needs", 0, 2, std::nullopt},
      {"a string cut off, markup and blanks as typed", 1, 0, QString::fromStdString(kLongName)},
      {"a double -0", 1, 1, exact + "-0"},
      {"a single -0", 1, 2, exact + "-0"},
      {"a double with more digits than shown", 2, 1, exact + "0.30000000000000004"},
      {"a single in scientific notation", 2, 2, std::nullopt},
      {"a double in scientific notation", 3, 1, std::nullopt},
      {"a double that is exactly what 0.1 reads as", 4, 1, std::nullopt},
      {"a small single", 4, 2, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(TipOf(c.row, c.column), c.tip);
  }

  // Widened to fit, in a window wide enough, the long name needs no
  // tooltip; narrowed, the exact value and the whole text come together.
  const int wide = List()->fontMetrics().horizontalAdvance(QString::fromStdString(kLongName)) + 40;
  frm_->resize(wide + 400, frm_->height());
  List()->setColumnWidth(0, wide);
  EXPECT_EQ(TipOf(1, 0), std::nullopt);
  // Cut off by the window's edge rather than by its column.
  frm_->resize(wide / 2, frm_->height());
  EXPECT_EQ(TipOf(1, 0), QString::fromStdString(kLongName));
  List()->setColumnWidth(1, 12);
  EXPECT_EQ(TipOf(1, 1), "0\n" + exact + "-0");
  EXPECT_EQ(TipOf(0, 1), "2.5");
}

// The shown text is read back with the separator it was written with: with
// a comma, "2,5" stands for 2.5 exactly, and the exact value keeps the point
// that copy and export write.
TEST_F(CellTipsTest, TheUsersDecimalSeparatorIsNoDifference) {
  SetDecimalSeparator(',');
  Open(MakeTableFile(QStringLiteral("comma.vek"), kFields, {}, kRecords));
  ASSERT_EQ(Rows()[0][1], "2,5");
  EXPECT_EQ(TipOf(0, 1), std::nullopt);
  EXPECT_EQ(TipOf(2, 1), "Exact value, as copied and exported: 0.30000000000000004");
}

// A text too long for any tooltip shows its start and how long it is.
TEST(CellTipText, AVeryLongTextIsCutWithItsLengthSaid) {
  const QString text(kTipTextLimit + 500, QLatin1Char('x'));
  const QString tip = CellTipText(text, true, QString());
  EXPECT_TRUE(tip.startsWith(QString(kTipTextLimit, QLatin1Char('x')) + QStringLiteral("…")));
  EXPECT_TRUE(tip.endsWith(QStringLiteral("(%1 characters in all)").arg(QLocale().toString(text.size()))));
  EXPECT_EQ(CellTipText(QStringLiteral("fits"), false, QString()), QString());
}

}  // namespace
