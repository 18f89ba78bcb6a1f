#include "platform/preferences.h"

#include <gio/gio.h>

#include <cstdlib>
#include <cstring>

namespace platform {

bool readReducedMotion() {
  const char* forced = std::getenv("CAROMI_REDUCED_MOTION");
  if (forced && std::strcmp(forced, "1") == 0) return true;
  // Looked up first: GSettings aborts the process for a schema it does not know.
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return false;
  GSettingsSchema* schema =
      g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
  if (!schema) return false;
  bool reduced = false;
  if (g_settings_schema_has_key(schema, "enable-animations")) {
    GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
    reduced = !g_settings_get_boolean(settings, "enable-animations");
    g_object_unref(settings);
  }
  g_settings_schema_unref(schema);
  return reduced;
}

}  // namespace platform
