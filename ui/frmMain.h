// The extractor window: the user picks one FLV file and a destination folder and starts a run.
// Every control carries its name as objectName ("txtInputFile", "cmdStart", "close",
// "progreso", "chkVideo", ...). Two frames with the section check boxes and the FLV information
// lie below the client area: they exist and hold values but are never seen.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <array>
#include <memory>

#include "assets/Artwork.h"
#include "platform/FileSystem.h"

class QCheckBox;
class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QPushButton;
class QWidget;

namespace tunelift {
struct RunContext;
}

namespace tunelift::ui {

class PathBox;
class ProgressBar;
class WindowView;

class frmMain : public QDialog {
  Q_OBJECT

 public:
  // Creates the window with all its controls and runs its load step; the window is not shown.
  // It deletes itself when closed. Runs read and write through `files`.
  explicit frmMain(QWidget* parent = nullptr,
                   platform::FileSystem& files = platform::SystemFiles());
  ~frmMain() override;

  // The run context that the window keeps for its lifetime: between runs the last run's values
  // stay in place.
  RunContext& Context() { return *run_; }

  // The controls whose captions the start window switches.
  QLabel* Label1() const { return label1_; }
  QLabel* Label4() const { return label4_; }
  QPushButton* cmdSelect() const { return cmdSelect_; }
  QPushButton* cmdBrowse() const { return cmdBrowse_; }
  QPushButton* cmdStart() const { return cmdStart_; }
  QPushButton* closeButton() const { return close_; }

  // The Select command with a file chosen by other means than the dialog (a file dropped onto the
  // window, the program's FILE argument): the input box shows `path` (bytes of a file name, kept
  // as they are) and the folder box its folder. Refused while a run goes; empty text changes
  // nothing.
  void SelectFile(const QByteArray& path);

  // The language of the captions that the start window's caption switch last wrote into the
  // window (Spanish when none did): the question that stops a run is asked in it.
  void SetCaptionLanguage(assets::Language language) { language_ = language; }
  assets::Language CaptionLanguage() const { return language_; }

  // No run in progress: while a run goes, Escape, the close box and the Close button ask whether
  // to stop it (Yes stops it as an interruption does; the close box and the Close button then
  // close the window), and every other way to dismiss the window is refused.
  void reject() override;

  // Shown in the centre of the screen, frame included.
  void setVisible(bool visible) override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // One existing local file dropped onto the window is chosen as with the Select command.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  // A double click on Start is one click: its second press is dropped.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateControls();
  void SetTabOrder();
  void SelectCommand();
  void BrowseCommand();
  void StartCommand();
  void CloseCommand();
  // During a run: asks the stop question (once at a time); Yes asks the run to stop at its next
  // tag, as a signal does. Returns whether the run is to stop.
  bool AskToStopRun();
  // Drops the input that reached the window during the run and still waits (a second click on
  // Start, keys typed meanwhile): the window refused its commands while the run went.
  void DropInputOfTheRun();

  QLabel* label1_ = nullptr;
  QLabel* label4_ = nullptr;
  PathBox* txtInputFile_ = nullptr;
  PathBox* txtFolder_ = nullptr;
  QPushButton* cmdSelect_ = nullptr;
  QPushButton* cmdBrowse_ = nullptr;
  QPushButton* cmdStart_ = nullptr;
  QPushButton* close_ = nullptr;
  ProgressBar* progreso_ = nullptr;
  QGroupBox* frame1_ = nullptr;
  QGroupBox* frame2_ = nullptr;
  // The sections a run writes are those ticked at Start: while it goes, their check boxes take no
  // input (as the window's commands take none), and the box that had the focus has it again after.
  class SectionsHeld {
   public:
    explicit SectionsHeld(std::array<QCheckBox*, 3> boxes);
    ~SectionsHeld();
    SectionsHeld(const SectionsHeld&) = delete;
    SectionsHeld& operator=(const SectionsHeld&) = delete;

   private:
    std::array<QCheckBox*, 3> boxes_;
    QWidget* focused_;
  };
  std::array<QCheckBox*, 3> sectionBoxes() const { return {chkAudio_, chkVideo_, chkTimeStamps_}; }

  QCheckBox* chkAudio_ = nullptr;
  QCheckBox* chkVideo_ = nullptr;
  QCheckBox* chkTimeStamps_ = nullptr;
  QCheckBox* chkFlagVideo_ = nullptr;
  QCheckBox* chkFlagAudio_ = nullptr;
  std::unique_ptr<WindowView> view_;
  std::unique_ptr<RunContext> run_;
  assets::Language language_ = assets::Language::Spanish;
  bool askingToStop_ = false;   // the stop question is up
  bool stopAsked_ = false;      // the user answered it Yes during this run
  bool closeAfterRun_ = false;  // the close box or the Close button asked during this run
};

}  // namespace tunelift::ui
