// Links to the options record and the language texts (see options_link.h).
#include "scene/options_link.h"

#include "ui/text.h"

// The options record under its own name. This definition is weak: the front end's
// record, when linked, takes its place, and this one only serves until then.
__attribute__((weak)) SceneOptionWords g_Options = {1, 1, 1, 1, 0, 2, 100, 0, 0, 1, 1};

SceneOptionWords& SceneOptions() { return g_Options; }

const char* SceneText(int id) {
  const char* text = GetText(id);
  return text ? text : "";
}
