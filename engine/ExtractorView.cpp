#include "engine/ExtractorView.h"

#include <array>

namespace tunelift {
namespace {

// Stands in when no window is attached: nothing ticked, every question answered No.
class DetachedView final : public ExtractorView {
 public:
  int CheckValue(CheckBox) const override { return 0; }
  void SetCheckValue(CheckBox, int) override {}
  std::string InputFileText() const override { return {}; }
  std::string FolderText() const override { return {}; }
  void SetCaption(Label, const std::string&) override {}
  void SetProgressValue(int) override {}
  MessageAnswer ShowMessage(const Message& message) override {
    return message.buttons == MessageButtons::kYesNo ? MessageAnswer::kNo : MessageAnswer::kOk;
  }
  void PumpEvents() override {}
};

ExtractorView* current = nullptr;

}  // namespace

std::string_view ControlName(Label label) {
  static constexpr std::array<std::string_view, kLabelCount> kNames = {
      "lblTagTotal",    "lblTagVideo",   "lblTagAudio",    "lblTagScript",   "lblAudioCodec",
      "lblAudioFormat", "lblVideoCodec", "lblVideoFormat", "lblVideoFrames", "lblProgressText",
  };
  return kNames[static_cast<std::size_t>(label)];
}

ExtractorView& View() {
  static DetachedView detached;
  return current != nullptr ? *current : detached;
}

ScopedView::ScopedView(ExtractorView& view) : previous_(current) {
  current = &view;
}

ScopedView::~ScopedView() {
  current = previous_;
}

}  // namespace tunelift
