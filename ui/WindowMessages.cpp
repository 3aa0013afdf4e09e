#include "ui/WindowMessages.h"

namespace tunelift::ui {

Message StopRunQuestion(assets::Language language) {
  Message question;
  question.title = "Warning";
  question.icon = MessageIcon::kExclamation;
  question.buttons = MessageButtons::kYesNo;
  switch (language) {
    case assets::Language::Spanish:
      question.text =
          "¿Desea detener la extracción?\r\n"
          "Los archivos extraídos contendrán solo las etiquetas leídas hasta ahora.";
      question.yesCaption = "&Sí";
      question.noCaption = "&No";
      break;
    case assets::Language::English:
      question.text =
          "Do you want to stop the extraction?\r\n"
          "The extracted files will hold only the tags read so far.";
      question.yesCaption = "&Yes";
      question.noCaption = "&No";
      break;
    case assets::Language::Portuguese:
      question.text =
          "Deseja interromper a extração?\r\n"
          "Os arquivos extraídos conterão apenas as tags lidas até agora.";
      question.yesCaption = "&Sim";
      question.noCaption = "&Não";
      break;
  }
  return question;
}

}  // namespace tunelift::ui
