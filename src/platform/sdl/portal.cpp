#include "platform/sdl/portal.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/headless/images.h"

namespace murel::sdl {

namespace {

constexpr const char* PORTAL_NAME = "org.freedesktop.portal.Desktop";
constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";
constexpr const char* REQUEST_INTERFACE = "org.freedesktop.portal.Request";

// The session bus's address, as the environment gives it. GIO would
// otherwise fall back to starting a bus of its own ("autolaunch"), which
// no portal would be on.
std::string session_bus_address() {
  // An empty variable counts as unset. With no address given, XDG_RUNTIME_DIR=/run/user/1000
  // yields "unix:path=/run/user/1000/bus", provided a socket exists there. An empty result means
  // no bus, which the caller reports without trying to connect.
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != 0) return address;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == 0) return "";
  const std::string socket = std::string(runtime) + "/bus";
  struct stat st {};
  if (stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return "";
  return "unix:path=" + socket;
}

// Cleans up after any early return, so each member is checked for having been set. A non-null
// context must already be pushed as the thread's default, because the destructor pops it;
// destruction must therefore happen on the thread that pushed it.
struct Owned {
  GMainContext* context = nullptr;
  GDBusConnection* bus = nullptr;
  guint subscription = 0;
  ~Owned() {
    if (bus != nullptr) {
      if (subscription != 0) g_dbus_connection_signal_unsubscribe(bus, subscription);
      // Closing is right here because the connection was opened for this one request and is not
      // GIO's shared one.
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    if (context != nullptr) {
      // Callbacks already queued for the context go with it.
      while (g_main_context_iteration(context, FALSE)) {
      }
      g_main_context_pop_thread_default(context);
      g_main_context_unref(context);
    }
  }
};

struct Response {
  bool arrived = false;
  // Starts as a failure: the caller accepts nothing but 0 and treats 1 as a refusal.
  guint32 code = 2;
  std::string uri;
};

// Runs from the wait loop's context iteration, on the same thread, so the record needs no lock.
// The first well-formed answer wins; a signal of another type is ignored and the wait goes on.
void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                 GVariant* parameters, gpointer data) {
  auto* r = static_cast<Response*>(data);
  if (r->arrived || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
  GVariant* results = nullptr;
  g_variant_get(parameters, "(u@a{sv})", &r->code, &results);
  const gchar* uri = nullptr;
  // "&s" lends a pointer into `results`, so the text is copied before the unref. A missing uri
  // leaves the string empty, which the caller treats as a failure even with code 0.
  if (g_variant_lookup(results, "uri", "&s", &uri) && uri != nullptr) r->uri = uri;
  g_variant_unref(results);
  r->arrived = true;
}

// Why a call failed, in words for the player.
std::string call_failure(GError* error) {
  // A timeout can come from GIO's own limit or as the bus's NoReply error; both give the same
  // text. The caller compares against that exact text to add the time limit, so change them
  // together.
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
    return "the desktop portal did not answer";
  }
  // Null for an error that did not come over the bus; the name is then empty and falls through to
  // the general message at the end. The error itself stays the caller's to free.
  gchar* remote = g_dbus_error_get_remote_error(error);
  const std::string name = remote != nullptr ? remote : "";
  g_free(remote);
  if (name == "org.freedesktop.DBus.Error.NoReply") return "the desktop portal did not answer";
  if (name == "org.freedesktop.DBus.Error.ServiceUnknown" ||
      name == "org.freedesktop.DBus.Error.NameHasNoOwner" ||
      name == "org.freedesktop.DBus.Error.UnknownMethod" ||
      name == "org.freedesktop.DBus.Error.UnknownInterface" ||
      name == "org.freedesktop.DBus.Error.UnknownObject") {
    return "no desktop portal offers a screenshot on the session bus";
  }
  if (name == "org.freedesktop.DBus.Error.AccessDenied" ||
      name == "org.freedesktop.portal.Error.NotAllowed") {
    return "the desktop portal refused the screenshot";
  }
  return std::string("the desktop portal failed (") + error->message + ")";
}

// Reads the picture file the portal wrote for us: a regular file at a
// file:// URI on this machine, opened without following links, of at most
// MAX_PICTURE_FILE bytes. Only once it has been decoded as a picture is it
// removed (so screenshots do not pile up in the player's Pictures folder),
// and only while the name still leads to the file read: whatever else a
// reply may name is left as it was.
bool take_photo_file(const std::string& uri, RgbImage& out, std::string& why) {
  gchar* host = nullptr;
  gchar* name = g_filename_from_uri(uri.c_str(), &host, nullptr);
  const bool local = name != nullptr && (host == nullptr || std::string(host) == "localhost");
  const std::string path = name != nullptr ? name : "";
  g_free(host);
  g_free(name);
  if (!local) {
    why = "the desktop portal's screenshot is not a local file (" + uri + ")";
    return false;
  }
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) > headless::MAX_PICTURE_FILE) {
    const bool large = fd >= 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    if (fd >= 0) close(fd);
    why = "the desktop portal's screenshot " + path + " cannot be read" +
          (large ? std::string(": file too large") : std::string());
    return false;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  std::string error;
  if (got != bytes.size() || !headless::decode_picture(bytes, out, error)) {
    why = "the desktop portal's screenshot " + path + " cannot be read" +
          (error.empty() ? "" : ": " + error);
    return false;
  }
  struct stat now {};
  if (lstat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino) {
    unlink(path.c_str());
  }
  return true;
}

}  // namespace

bool portal_screenshot(RgbImage& out, std::string& why, const std::function<bool()>& give_up,
                       const PortalLimits& limits) {
  const std::string address = session_bus_address();
  if (address.empty()) {
    why = "there is no D-Bus session bus to reach a desktop portal on";
    return false;
  }
  Owned owned;
  owned.context = g_main_context_new();
  // Signals are delivered to the context that is the thread's default when
  // they are subscribed to: ours, iterated below only.
  g_main_context_push_thread_default(owned.context);
  GError* error = nullptr;
  owned.bus = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (owned.bus == nullptr) {
    why = std::string("the D-Bus session bus cannot be reached (") + error->message + ")";
    g_error_free(error);
    return false;
  }
  // The request's object path is known before the call, so the answer
  // cannot come before we listen for it.
  static std::atomic<unsigned> requests{0};
  const std::string token =
      "murel" + std::to_string(getpid()) + "_" + std::to_string(requests.fetch_add(1));
  std::string sender = g_dbus_connection_get_unique_name(owned.bus) + 1;
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  std::string handle = std::string(PORTAL_PATH) + "/request/" + sender + "/" + token;
  Response response;
  owned.subscription = g_dbus_connection_signal_subscribe(
      owned.bus, PORTAL_NAME, REQUEST_INTERFACE, "Response", handle.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, on_response, &response, nullptr);

  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "interactive", g_variant_new_boolean(FALSE));
  GVariant* reply = g_dbus_connection_call_sync(
      owned.bus, PORTAL_NAME, PORTAL_PATH, "org.freedesktop.portal.Screenshot", "Screenshot",
      g_variant_new("(sa{sv})", "", &options), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE,
      limits.call_ms, nullptr, &error);
  if (reply == nullptr) {
    why = call_failure(error);
    if (why == "the desktop portal did not answer") {
      why += " within " + std::to_string(limits.call_ms / 1000) + " seconds";
    }
    g_error_free(error);
    return false;
  }
  const gchar* returned = nullptr;
  g_variant_get(reply, "(&o)", &returned);
  if (handle != returned) {
    // An older portal names the request itself.
    handle = returned;
    g_dbus_connection_signal_unsubscribe(owned.bus, owned.subscription);
    owned.subscription = g_dbus_connection_signal_subscribe(
        owned.bus, PORTAL_NAME, REQUEST_INTERFACE, "Response", handle.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, on_response, &response, nullptr);
  }
  g_variant_unref(reply);

  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(limits.response_ms);
  while (!response.arrived) {
    if (g_main_context_iteration(owned.context, FALSE)) continue;
    const bool stop = give_up && give_up();
    if (stop || Clock::now() >= deadline) {
      // Whatever the portal still shows for the request (a dialog) goes.
      GVariant* closed = g_dbus_connection_call_sync(
          owned.bus, PORTAL_NAME, handle.c_str(), REQUEST_INTERFACE, "Close", nullptr, nullptr,
          G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
      if (closed != nullptr) g_variant_unref(closed);
      why = stop ? "the program was asked to end while the desktop portal was busy"
                 : "the desktop portal gave no screenshot within " +
                       std::to_string(limits.response_ms / 1000) + " seconds";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (response.code == 1) {
    why = "the desktop portal refused the screenshot";
    return false;
  }
  if (response.code != 0 || response.uri.empty()) {
    why = "the desktop portal could not take the screenshot";
    return false;
  }
  return take_photo_file(response.uri, out, why);
}

}  // namespace murel::sdl
