// uProgress: the progress dialog of a long command on a table (importing or
// exporting records, changing its fields and indexes, a change that waits
// for another program). The work runs on a worker thread while
// the dialog is shown modally, so the window keeps repainting and the user
// can cancel; the modal dialog keeps every other command off the table
// until the work has ended.
#pragma once

#include <QDialog>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

// What the work and the dialog tell each other across the threads.
struct TProgress {
  std::atomic<int64_t> Records{0};  // records read or written so far
  std::atomic<uint64_t> Bytes{0};   // bytes of the input read so far (an import)
  std::atomic<int64_t> Total{0};    // the steps to go, when the work tells (a change; Records counts them)
  std::atomic<bool> Cancel{false};  // the user asked the work to stop
  std::atomic<bool> Final{false};   // the work is in a last step that cannot be cancelled
  std::atomic<bool> Done{false};    // the work has returned
};

// Tells the dialog how many records the work has done. For tests: while
// g_holdProgressAt is above 0, work that reports that many records or more
// waits there until it is cancelled (30 s at most), so that a test cancels
// it at a known point and never finds it done already.
void ReportRecords(TProgress& progress, int64_t records);
extern std::atomic<int64_t> g_holdProgressAt;

enum class TProgressKind {
  Import,  // records read, and bytes read of the file's size
  Export,  // records written of the table's records
  Change,  // steps done of those the work tells (else of the total given), as a share
  Wait,    // no steps: a change of a record that may wait for another program's change
};

class TFrmProgress : public QDialog {
  Q_OBJECT

 public:
  // `what` names the work ("Importing data.csv"); `total` is the file's size
  // for an import, the record count for an export or a change.
  TFrmProgress(QWidget* owner, const QString& caption, const QString& what, TProgressKind kind, int64_t total,
               TProgress& progress);

  // Shows the figures of the work now; closes the dialog once it is done.
  void Update();
  // "Cancel": asks the work to stop. The dialog stays until it has.
  void Button2Click();
  // Escape and the close box cancel as the button does.
  void reject() override;

 private:
  QLabel* Label1 = nullptr;  // what is being done
  QProgressBar* ProgressBar1 = nullptr;
  QLabel* Label2 = nullptr;  // the figures
  QPushButton* Button2 = nullptr;
  QTimer* Timer_ = nullptr;

  const TProgressKind Kind_;
  const int64_t Total_;
  TProgress& Progress_;
};

// Runs `work` on a worker thread and shows the progress dialog modally
// until it has returned, however the user closes the dialog. What `work`
// throws is thrown again here, on the calling thread. With `showAfterMs`,
// work that ends sooner shows no dialog: the window goes on painting
// meanwhile, but takes no input (its timers still run: see WorkRunning).
void RunWithProgress(QWidget* owner, const QString& caption, const QString& what, TProgressKind kind,
                     int64_t total, const std::function<void(TProgress&)>& work, int showAfterMs = 0);

// Whether work of RunWithProgress is running now: what the window's timers
// do must then leave the table to it.
bool WorkRunning();
