/*
 * Finds out whether motion should be reduced, asking the environment first and the desktop's
 * settings only when a session bus seems to be there. A missing bus, schema or key ends in false.
 */
#include "platform/preferences.h"

#include <gio/gio.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {

bool sessionBus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  struct stat st {};
  // A plain file of that name does not count; it has to be a socket.
  return stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

bool readReducedMotion() {
  const char* forced = std::getenv("CAROMI_REDUCED_MOTION");
  if (forced && std::strcmp(forced, "1") == 0) return true;
  if (!sessionBus()) return false;
  // Looked up first: GSettings aborts the process for a schema it does not know.
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return false;
  GSettingsSchema* schema =
      g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
  if (!schema) return false;
  bool reduced = false;
  // Reading a key the schema lacks would abort the process, just as an unknown schema would.
  if (g_settings_schema_has_key(schema, "enable-animations")) {
    GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
    reduced = !g_settings_get_boolean(settings, "enable-animations");
    g_object_unref(settings);
  }
  g_settings_schema_unref(schema);
  return reduced;
}

}  // namespace platform
