/*
 * Keeps one process-wide launcher in a function-local static, set to QDesktopServices::openUrl on
 * first use. OpenLink calls it, and ScopedLinkLauncher swaps in another and puts the previous one
 * back when destroyed.
 */
#include "platform/qt/Launcher.h"

#include <QDesktopServices>
#include <utility>

namespace tunelift::platform::qt {
namespace {

bool OpenWithDesktop(const QUrl& url) {
  return QDesktopServices::openUrl(url);
}

LinkLauncher& CurrentLauncher() {
  static LinkLauncher launcher = OpenWithDesktop;
  return launcher;
}

}  // namespace

bool OpenLink(const QUrl& url) {
  const LinkLauncher& launcher = CurrentLauncher();
  // An empty launcher opens nothing and reports failure.
  return launcher ? launcher(url) : false;
}

ScopedLinkLauncher::ScopedLinkLauncher(LinkLauncher launcher)
    : previous_(std::exchange(CurrentLauncher(), std::move(launcher))) {}

ScopedLinkLauncher::~ScopedLinkLauncher() {
  CurrentLauncher() = std::move(previous_);
}

}  // namespace tunelift::platform::qt
