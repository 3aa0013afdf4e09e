/*
 * Picks the catalogue entry of the stop-run question by caption language; English, and any
 * language the switch does not name, fall through to the English text.
 */
#include "ui/WindowMessages.h"

#include "core/MessageCatalogue.h"

namespace tunelift::ui {

Message StopRunQuestion(assets::Language language) {
  switch (language) {
    case assets::Language::Spanish:
      return MakeMessage(MessageId::kStopRunSpanish);
    case assets::Language::English:
      break;
    case assets::Language::Portuguese:
      return MakeMessage(MessageId::kStopRunPortuguese);
  }
  return MakeMessage(MessageId::kStopRunEnglish);
}

}  // namespace tunelift::ui
