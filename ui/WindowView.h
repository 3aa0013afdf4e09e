// The extractor window as the engine sees it during a run. A run writes its captions and the
// progress value many times a second; this view keeps the latest of them and puts them on the
// widgets only when the window gets to run its events (and once at the end), since the screen
// cannot change in between anyway.
#pragma once

#include <QString>
#include <array>
#include <bitset>
#include <string>

#include "engine/ExtractorView.h"

class QCheckBox;
class QLabel;
class QWidget;

namespace tunelift::ui {

class PathBox;
class ProgressBar;

class WindowView final : public ExtractorView {
 public:
  struct Controls {
    QWidget* owner = nullptr;                   // parent of the message boxes
    std::array<QCheckBox*, 5> checks{};         // by CheckBox
    std::array<QLabel*, kLabelCount> labels{};  // by Label
    PathBox* inputFile = nullptr;
    PathBox* folder = nullptr;
    ProgressBar* progress = nullptr;
  };

  explicit WindowView(const Controls& controls);

  int CheckValue(CheckBox box) const override;
  void SetCheckValue(CheckBox box, int value) override;
  std::string InputFileText() const override;
  std::string FolderText() const override;
  void SetCaption(Label label, const std::string& caption) override;
  void SetProgressValue(int value) override;
  MessageAnswer ShowMessage(const Message& message) override;
  void PumpEvents() override;

  // Puts the captions and the progress value written since the last call on the widgets.
  void Apply();

 private:
  Controls controls_;
  std::array<std::string, kLabelCount> captions_;
  std::bitset<kLabelCount> changed_;
  int progress_ = 0;
  bool progressChanged_ = false;
};

}  // namespace tunelift::ui
