/*
 * Adapts the extractor window's widgets to the engine's view interface. Check states and the two
 * paths go straight to and from the widgets. Captions and the progress value are only cached, with
 * a changed bit per caption and a flag for progress, until Apply copies them over. ShowMessage and
 * PumpEvents call Apply first, so each chance to repaint sees the latest values.
 */
#include "ui/WindowView.h"

#include <QCheckBox>
#include <QLabel>

#include "platform/qt/EventPump.h"
#include "platform/qt/MessageBoxes.h"
#include "ui/PathBox.h"
#include "ui/controls/ProgressBar.h"

namespace tunelift::ui {
namespace {

std::size_t Index(CheckBox box) {
  return static_cast<std::size_t>(box);
}

}  // namespace

WindowView::WindowView(const Controls& controls) : controls_(controls) {
  for (std::size_t i = 0; i < captions_.size(); ++i) {
    // Seeded from the labels and the bar, so setting a caption or value that is already shown
    // marks nothing as changed.
    captions_[i] = controls_.labels[i]->text().toStdString();
  }
  progress_ = controls_.progress->Value();
}

int WindowView::CheckValue(CheckBox box) const {
  switch (controls_.checks[Index(box)]->checkState()) {
    case Qt::Checked:
      return 1;
    case Qt::PartiallyChecked:
      return 2;
    case Qt::Unchecked:
      break;
  }
  return 0;
}

void WindowView::SetCheckValue(CheckBox box, int value) {
  QCheckBox* check = controls_.checks[Index(box)];
  // Any value other than 1 or 2 clears the box; 3 or -1 give Unchecked.
  check->setCheckState(value == 1   ? Qt::Checked
                       : value == 2 ? Qt::PartiallyChecked
                                    : Qt::Unchecked);
}

std::string WindowView::InputFileText() const {
  // The path's bytes pass into the std::string unchanged, also when they are not valid UTF-8.
  return controls_.inputFile->Path().toStdString();
}

std::string WindowView::FolderText() const {
  return controls_.folder->Path().toStdString();
}

void WindowView::SetCaption(Label label, const std::string& caption) {
  const auto i = static_cast<std::size_t>(label);
  if (captions_[i] != caption) {
    captions_[i] = caption;
    changed_.set(i);
  }
}

void WindowView::SetProgressValue(int value) {
  if (progress_ != value) {
    progress_ = value;
    progressChanged_ = true;
  }
}

void WindowView::Apply() {
  if (changed_.any()) {
    for (std::size_t i = 0; i < captions_.size(); ++i) {
      if (changed_.test(i)) {
        controls_.labels[i]->setText(QString::fromStdString(captions_[i]));
      }
    }
    // Cleared after the flush, so the next Apply touches only labels set again since.
    changed_.reset();
  }
  if (progressChanged_) {
    controls_.progress->SetValue(progress_);
    progressChanged_ = false;
  }
}

MessageAnswer WindowView::ShowMessage(const Message& message) {
  Apply();  // the box stands over the display as it is at this moment
  return platform::qt::ShowMessageBox(controls_.owner, message);
}

void WindowView::PumpEvents() {
  // Applied before the pump, so the repaints it runs show the latest captions and progress.
  Apply();
  platform::qt::PumpEvents();
}

}  // namespace tunelift::ui
