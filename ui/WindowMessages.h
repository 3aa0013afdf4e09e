// The message boxes that the windows show of their own, apart from those of a run (which the
// engine shows, each with its one fixed text): the question that stops a run. Unlike every other
// box of the program it follows the caption switch, in the language of the extractor window's
// captions, its buttons included. Its texts are in the catalogue, core/MessageCatalogue.h.
#pragma once

#include "assets/Artwork.h"
#include "core/Message.h"

namespace tunelift::ui {

// Asked when Escape, the close box or the Close button is used while a run goes: Yes stops the
// run as an interruption does (its files are finished), No lets it go on. Titled "Warning",
// with the exclamation icon and Yes/No buttons.
Message StopRunQuestion(assets::Language language);

}  // namespace tunelift::ui
