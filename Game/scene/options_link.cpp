// Links to the options record and the language texts (see options_link.h).
#include "scene/options_link.h"

#include "ui/text.h"

SceneOptionWords& SceneOptions() { return g_Options; }

const char* SceneText(int id) {
  const char* text = GetText(id);
  return text ? text : "";
}
