/*
 * Runs a long piece of work on a second thread while a modal dialog on the window's thread shows
 * how far it is. The two sides talk through the atomics of one TProgress: the work's side writes
 * the figures and Done, while the dialog polls them on a timer and writes Cancel. Cancelling is
 * only a request, so the dialog stays open until Done is set. An exception from the work is kept
 * and thrown again once the thread has been joined.
 */
#include "uProgress.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>

#include "DialogKit.h"
#include "Guard.h"

namespace {

// How often the figures are shown anew.
constexpr int kUpdateMs = 100;
// The bar's steps: fine enough for a smooth bar, whatever the total.
constexpr int kBarSteps = 1000;

int BarValue(uint64_t done, uint64_t total) {
  // A total of 0 would divide by zero. More done than the total stops at a full bar; 3 of 8 gives
  // 0.375, step 375.
  if (total == 0) return 0;
  const double share = static_cast<double>(std::min(done, total)) / static_cast<double>(total);
  return static_cast<int>(share * kBarSteps);
}

// How many RunWithProgress calls are under way (on the window's thread).
int g_workRunning = 0;

}  // namespace

std::atomic<int64_t> g_holdProgressAt{0};

bool WorkRunning() { return g_workRunning > 0; }

void ReportRecords(TProgress& progress, int64_t records) {
  progress.Records = records;
  // The figure is stored before any hold, so the dialog can show it while this thread sleeps.
  const int64_t hold = g_holdProgressAt.load();
  if (hold <= 0 || records < hold) return;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!progress.Cancel.load() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TFrmProgress::TFrmProgress(QWidget* owner, const QString& caption, const QString& what, TProgressKind kind,
                           int64_t total, TProgress& progress)
    : QDialog(owner), Kind_(kind), Total_(std::max<int64_t>(total, 0)), Progress_(progress) {
  SetUpDialog(this, "FrmProgress", caption, 360, 130);

  Label1 = new QLabel(this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setTextFormat(Qt::PlainText);
  Place(Label1, 16, 12, 328, 17);
  // The text is shortened to the label's width, so this has to follow Place; the tool tip keeps
  // the full text.
  Label1->setText(Label1->fontMetrics().elidedText(what, Qt::ElideMiddle, Label1->width()));
  Label1->setToolTip(what);

  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  Place(ProgressBar1, 16, 36, 328, 20);
  // A change that waits has no steps to count: the bar shows that work goes on.
  ProgressBar1->setRange(0, kind == TProgressKind::Wait ? 0 : kBarSteps);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);
  ProgressBar1->setAccessibleName(QStringLiteral("Progress"));

  Label2 = new QLabel(this);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label2->setTextFormat(Qt::PlainText);
  Place(Label2, 16, 62, 328, 17);

  Button2 = MakeButton(this, "Button2", QStringLiteral("Cancel"), 142, 92);
  ConnectHandler(Button2, &QPushButton::clicked, this, &TFrmProgress::Button2Click);

  Timer_ = new QTimer(this);
  Timer_->setInterval(kUpdateMs);
  ConnectHandler(Timer_, &QTimer::timeout, this, &TFrmProgress::Update);
  Timer_->start();
  Update();
}

void TFrmProgress::Update() {
  const QLocale locale;
  const int64_t records = Progress_.Records.load();
  if (Kind_ == TProgressKind::Import) {
    const uint64_t bytes = Progress_.Bytes.load();
    const auto total = static_cast<uint64_t>(Total_);
    ProgressBar1->setValue(BarValue(bytes, total));
    Label2->setText(QStringLiteral("%1 records read, %2 of %3")
                        .arg(locale.toString(static_cast<qlonglong>(records)),
                             locale.formattedDataSize(static_cast<qint64>(std::min(bytes, total))),
                             locale.formattedDataSize(static_cast<qint64>(total))));
  } else if (Kind_ == TProgressKind::Wait) {
    Label2->setText(QStringLiteral("Another program may be changing the table"));
  } else if (Kind_ == TProgressKind::Change) {
    const int64_t told = Progress_.Total.load();
    // The work may tell its total late or not at all; until it is above 0, the caller's total
    // serves.
    const int64_t total = told > 0 ? told : Total_;
    const int bar = BarValue(static_cast<uint64_t>(records), static_cast<uint64_t>(total));
    ProgressBar1->setValue(bar);
    // 1000 steps over 100 percent make 10 steps each, so a bar at 437 reads 43%.
    Label2->setText(QStringLiteral("%1% done").arg(locale.toString(bar / (kBarSteps / 100))));
  } else {
    ProgressBar1->setValue(BarValue(static_cast<uint64_t>(records), static_cast<uint64_t>(Total_)));
    Label2->setText(QStringLiteral("%1 of %2 records written")
                        .arg(locale.toString(static_cast<qlonglong>(records)),
                             locale.toString(static_cast<qlonglong>(Total_))));
  }
  if (Progress_.Final.load() && Button2->isEnabled()) {
    // Past the point of no return: say so rather than offer a Cancel that
    // would not be heeded.
    Button2->setEnabled(false);
    Label1->setText(QStringLiteral("Keeping the records..."));
  }
  if (Progress_.Done.load()) {
    Timer_->stop();
    QDialog::accept();
  }
}

void TFrmProgress::Button2Click() {
  // Final can be set between two ticks, while the button is still enabled; such a click is
  // ignored.
  if (Progress_.Final.load()) return;
  Progress_.Cancel = true;
  Button2->setEnabled(false);
  Button2->setText(QStringLiteral("Cancelling..."));
}

// Does not call QDialog::reject, so the dialog stays open; once the button is disabled, Escape
// does nothing.
void TFrmProgress::reject() {
  if (Button2->isEnabled()) Button2Click();
}

void RunWithProgress(QWidget* owner, const QString& caption, const QString& what, TProgressKind kind,
                     int64_t total, const std::function<void(TProgress&)>& work, int showAfterMs) {
  ++g_workRunning;
  const struct Running {
    // Declared first and so destroyed last: WorkRunning stays true until the thread is joined,
    // also when an exception leaves this function.
    ~Running() { --g_workRunning; }
  } running;
  TProgress progress;
  std::exception_ptr thrown;
  TFrmProgress dialog(owner, caption, what, kind, total, progress);
  std::thread worker([&] {
    try {
      work(progress);
    } catch (...) {
      // An exception that left the thread's function would end the program.
      thrown = std::current_exception();
    }
    // Set last, since the window's thread takes it to mean that the work is over and its
    // exception, if any, is stored.
    progress.Done = true;
  });
  // The dialog closes itself once the work is done; until then nothing
  // closes it (reject only cancels), so exec returns after the work.
  // Still, the thread is joined before anything it uses goes away.
  struct Joiner {
    std::thread& thread;
    ~Joiner() {
      // Finds the thread unjoined only when an exception skips the join below; destroying a
      // joinable thread would end the program.
      if (thread.joinable()) thread.join();
    }
  } joiner{worker};
  if (showAfterMs > 0) {
    // The dialog's own timer runs in this loop too. If the work ends here, Done keeps exec from
    // being called; if it ends just after that test, the timer closes the dialog.
    QEventLoop wait;
    QTimer poll;
    QElapsedTimer clock;
    clock.start();
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &wait, [&] {
      if (progress.Done.load() || clock.elapsed() >= showAfterMs) wait.quit();
    });
    poll.start();
    wait.exec(QEventLoop::ExcludeUserInputEvents);
  }
  while (!progress.Done.load()) dialog.exec();
  worker.join();
  // Read only after the join, when the worker can no longer write it.
  if (thrown) std::rethrow_exception(thrown);
}
