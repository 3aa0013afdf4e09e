// The windows as assistive technology sees them: the window program runs on an X server of its
// own (Xvfb) with the accessibility bus of a D-Bus session of its own (AT-SPI, as a screen reader
// reads it), and this program walks the tree the program publishes there.
//
//   - `tunelift FILE`, FILE a Latin-1 name in a Latin-1 folder: the flags ("Español", "English",
//     "Português") are buttons and the logo a link, with names; the two path boxes are named by
//     their labels, and the file's box reads the path with replacement characters; the progress
//     bar is named and has a value. Pressing the start button through the tree runs the
//     extraction: the bar's value becomes 100 and audio.mp3 is in the Latin-1 folder.
//   - `tunelift MISSING`, standard error not a terminal: the usage error shows in a message box;
//     its OK button, pressed through the tree, ends the program with status 2.
//   - `tunelift`, with QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY not set: the flags can take the
//     keyboard focus (Tab reaches them); the download button, pressed through the tree, opens the
//     download window, and its page (served by this program, the browser's proxy) is in the tree:
//     its heading, text field, button and link.
//
// Exit status: 0 when all of that held; 1 when not; 77 when Xvfb, dbus-daemon or the AT-SPI bus
// is not installed (the test is skipped).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/FlvBuilder.h"
#include "tests/support/Workspace.h"
#include "tests/windows/PageServer.h"

extern char** environ;

namespace {

constexpr int kSkipped = 77;

// A download page as such a service has one: a heading, a text field with its label, a button
// and a link.
constexpr char kDownloadPage[] =
    "<!DOCTYPE html><html lang=\"en\"><head><title>Reelgrab</title></head><body>"
    "<h1>Download a video</h1>"
    "<form><label for=\"address\">Video address</label> "
    "<input id=\"address\" type=\"text\" name=\"address\"> "
    "<button type=\"button\">Download</button></form>"
    "<p><a href=\"/help.html\">How it works</a></p>"
    "</body></html>";
constexpr int kWaitMs = 20000;
constexpr char kAccessible[] = "org.a11y.atspi.Accessible";

int failures = 0;

void Check(bool condition, const QString& what) {
  std::fprintf(stderr, "%s: %s\n", condition ? "ok" : "FAILED", qPrintable(what));
  failures += condition ? 0 : 1;
}

// An object of the tree: the bus name of its application and its object path.
struct Ref {
  QString service;
  QDBusObjectPath path;
};

QDBusArgument& operator<<(QDBusArgument& argument, const Ref& ref) {
  argument.beginStructure();
  argument << ref.service << ref.path;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, Ref& ref) {
  argument.beginStructure();
  argument >> ref.service >> ref.path;
  argument.endStructure();
  return argument;
}

}  // namespace

Q_DECLARE_METATYPE(Ref)

namespace {

struct Node {
  Ref ref;
  QString role;
  QString name;
  int depth = 0;
};

// The accessibility bus of a session, and the calls this test makes on it.
class Tree {
 public:
  explicit Tree(const QDBusConnection& bus) : bus_(bus) {}

  QDBusMessage Call(const Ref& ref, const QString& interface, const QString& method,
                    const QVariantList& arguments = {}) const {
    QDBusMessage message =
        QDBusMessage::createMethodCall(ref.service, ref.path.path(), interface, method);
    message.setArguments(arguments);
    return bus_.call(message, QDBus::Block, kWaitMs);
  }

  QVariant Property(const Ref& ref, const QString& interface, const QString& name) const {
    const QDBusMessage reply = Call(ref, QStringLiteral("org.freedesktop.DBus.Properties"),
                                    QStringLiteral("Get"), {interface, name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
      return {};
    }
    return qvariant_cast<QDBusVariant>(reply.arguments().front()).variant();
  }

  std::vector<Ref> Children(const Ref& ref) const {
    const QDBusMessage reply = Call(ref, QLatin1String(kAccessible), QStringLiteral("GetChildren"));
    std::vector<Ref> children;
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
      const auto list = qdbus_cast<QList<Ref>>(reply.arguments().front().value<QDBusArgument>());
      children.assign(list.begin(), list.end());
    }
    return children;
  }

  // Every object below `ref`, in the tree's order.
  void Walk(const Ref& ref, int depth, std::vector<Node>& nodes) const {
    const QDBusMessage role = Call(ref, QLatin1String(kAccessible), QStringLiteral("GetRoleName"));
    nodes.push_back(
        {ref, role.arguments().isEmpty() ? QString() : role.arguments().front().toString(),
         Property(ref, QLatin1String(kAccessible), QStringLiteral("Name")).toString(), depth});
    for (const Ref& child : Children(ref)) {
      Walk(child, depth + 1, nodes);
    }
  }

  // The applications' trees, once one holds an object that `wanted` accepts (or the time is up).
  std::vector<Node> WaitFor(const std::function<bool(const Node&)>& wanted) const {
    const Ref root{QStringLiteral("org.a11y.atspi.Registry"),
                   QDBusObjectPath(QStringLiteral("/org/a11y/atspi/accessible/root"))};
    QElapsedTimer timer;
    timer.start();
    std::vector<Node> nodes;
    while (timer.elapsed() < kWaitMs) {
      nodes.clear();
      for (const Ref& application : Children(root)) {
        Walk(application, 0, nodes);
      }
      for (const Node& node : nodes) {
        if (wanted(node)) {
          return nodes;
        }
      }
      QThread::msleep(200);
    }
    return nodes;
  }

  bool Press(const Ref& ref) const {
    const QDBusMessage reply =
        Call(ref, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("DoAction"), {0});
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().front().toBool();
  }

  // The object's states (AT-SPI's bit set, two words).
  std::vector<uint> States(const Ref& ref) const {
    const QDBusMessage reply = Call(ref, QLatin1String(kAccessible), QStringLiteral("GetState"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
      return {};
    }
    const auto words = qdbus_cast<QList<uint>>(reply.arguments().front().value<QDBusArgument>());
    return {words.begin(), words.end()};
  }

  QString Text(const Ref& ref) const {
    const QDBusMessage reply =
        Call(ref, QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("GetText"), {0, -1});
    return reply.arguments().isEmpty() ? QString() : reply.arguments().front().toString();
  }

 private:
  QDBusConnection bus_;
};

constexpr int kStateFocusable = 11;  // ATSPI_STATE_FOCUSABLE

std::optional<Node> Find(const std::vector<Node>& nodes, const QString& role, const QString& name) {
  for (const Node& node : nodes) {
    if (node.role == role && node.name == name) {
      return node;
    }
  }
  return std::nullopt;
}

// A process started with arguments as bytes (QProcess would re-encode them as UTF-8) and the
// environment of this one with `environment` put in (over variables of the same names); standard
// error goes to `errors`. QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY is never passed on: the program
// sets it itself.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
            const std::string& errors) {
  const auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> strings;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string name = nameOf(*entry);
    const bool replaced = std::any_of(environment.begin(), environment.end(),
                                      [&](const std::string& e) { return nameOf(e) == name; });
    if (!replaced && name != "QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY") {
      strings.emplace_back(*entry);
    }
  }
  strings.insert(strings.end(), environment.begin(), environment.end());
  std::vector<char*> env;
  for (std::string& entry : strings) {
    env.push_back(entry.data());
  }
  env.push_back(nullptr);
  std::vector<char*> args;
  for (const std::string& argument : argv) {
    args.push_back(const_cast<char*>(argument.c_str()));
  }
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data()) != 0) {
    pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The exit status of `pid` once it ended within the time, else -1.
int WaitForExit(pid_t pid) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < kWaitMs) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    QThread::msleep(50);
  }
  return -1;
}

void Stop(pid_t pid) {
  if (pid > 0) {
    kill(pid, SIGTERM);
    if (WaitForExit(pid) < 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
}

// Starts `program` with `arguments` and returns the first line it writes on standard output.
QByteArray StartAndReadLine(QProcess& process, const QString& program,
                            const QStringList& arguments) {
  process.start(program, arguments);
  if (!process.waitForReadyRead(kWaitMs)) {
    return {};
  }
  while (!process.canReadLine() && process.waitForReadyRead(kWaitMs)) {
  }
  return process.readLine().trimmed();
}

// The extractor window opened by `tunelift FILE`, read and driven through the tree.
void CheckTheWindows(const Tree& tree, const tunelift::testing::TempDir& dir,
                     const std::vector<std::string>& environment) {
  const std::string folder = dir / "\xC1lbum";  // "Álbum" and "café.flv" in Latin-1
  const std::string flv = folder + "/caf\xE9.flv";
  mkdir(folder.c_str(), 0700);
  tunelift::testing::FlvBuilder builder(4);
  tunelift::testing::Bytes payloads;
  for (int i = 0; i < 13; ++i) {
    const tunelift::testing::Bytes payload =
        tunelift::testing::Counting(100, static_cast<std::uint8_t>(i));
    builder.Audio(i * 26, tunelift::testing::Concat({0x2F}, payload));
    payloads.insert(payloads.end(), payload.begin(), payload.end());
  }
  tunelift::testing::WriteFileBytes(flv, builder.bytes());

  const pid_t program = Spawn({TUNELIFT_PROGRAM_PATH, flv}, environment, dir / "program.err");
  const std::vector<Node> nodes =
      tree.WaitFor([](const Node& node) { return node.role == QLatin1String("progress bar"); });
  for (const char* flag : {"Español", "English", "Português"}) {
    Check(Find(nodes, QStringLiteral("push button"), QString::fromUtf8(flag)).has_value(),
          QStringLiteral("the flag button \"%1\"").arg(QString::fromUtf8(flag)));
  }
  Check(Find(nodes, QStringLiteral("link"), QStringLiteral("Reelgrab web site")).has_value(),
        QStringLiteral("the logo's link"));
  const auto input =
      Find(nodes, QStringLiteral("text"), QStringLiteral("1.- Archivo de video FLV:"));
  Check(input.has_value(), QStringLiteral("the file's box, named by its label"));
  Check(Find(nodes, QStringLiteral("text"), QStringLiteral("2.- Guardar Audio En:")).has_value(),
        QStringLiteral("the folder's box, named by its label"));
  const QString shown =
      QString::fromStdString(dir.path()) + QStringLiteral("/\uFFFDlbum/caf\uFFFD.flv");
  Check(input && tree.Text(input->ref) == shown,
        QStringLiteral("the file's box reads %1").arg(input ? tree.Text(input->ref) : QString()));
  const auto bar = Find(nodes, QStringLiteral("progress bar"), QStringLiteral("Progreso"));
  Check(bar.has_value(), QStringLiteral("the progress bar \"Progreso\""));
  const QString value = QStringLiteral("org.a11y.atspi.Value");
  if (bar) {
    Check(tree.Property(bar->ref, value, QStringLiteral("CurrentValue")).toDouble() == 0 &&
              tree.Property(bar->ref, value, QStringLiteral("MaximumValue")).toDouble() == 100,
          QStringLiteral("its value is 0 of 100"));
  }

  // The start button of the extractor window (the start window has one of the same caption).
  std::optional<Node> start;
  bool inExtractor = false;
  for (const Node& node : nodes) {
    if (node.depth == 1) {
      inExtractor = node.name == QLatin1String("Extractor de Audio");
    }
    if (inExtractor && node.role == QLatin1String("push button") &&
        node.name == QLatin1String("Extraer Audio")) {
      start = node;
    }
  }
  Check(start && tree.Press(start->ref), QStringLiteral("the start button pressed"));
  if (bar) {
    QElapsedTimer timer;
    timer.start();
    while (tree.Property(bar->ref, value, QStringLiteral("CurrentValue")).toDouble() != 100 &&
           timer.elapsed() < kWaitMs) {
      QThread::msleep(100);
    }
    Check(tree.Property(bar->ref, value, QStringLiteral("CurrentValue")).toDouble() == 100,
          QStringLiteral("the bar's value is 100 after the run"));
  }
  Check(tunelift::testing::ReadFileBytes(folder + "/audio.mp3") == payloads,
        QStringLiteral("audio.mp3 is in the Latin-1 folder"));
  Stop(program);
}

// `tunelift MISSING`: the usage error in a message box, answered through the tree.
void CheckTheUsageErrorBox(const Tree& tree, const tunelift::testing::TempDir& dir,
                           const std::vector<std::string>& environment) {
  const pid_t program =
      Spawn({TUNELIFT_PROGRAM_PATH, dir / "missing.flv"}, environment, dir / "usage.err");
  const QString text = QString::fromStdString(dir / "missing.flv is not an existing file");
  const std::vector<Node> nodes =
      tree.WaitFor([&](const Node& node) { return node.name.startsWith(text); });
  std::optional<Node> ok;
  bool seen = false;
  for (const Node& node : nodes) {
    seen = seen || node.name.startsWith(text);
    if (seen && node.role == QLatin1String("push button")) {
      ok = node;
      break;
    }
  }
  Check(seen, QStringLiteral("the message box says what is wrong"));
  Check(ok && tree.Press(ok->ref), QStringLiteral("its button pressed"));
  const int status = WaitForExit(program);
  Check(status == 2, QStringLiteral("the program ended with status %1").arg(status));
  if (status < 0) {
    Stop(program);
  }
}

// `tunelift`: the flags, then the download page through the download window.
void CheckTheDownloadPage(const Tree& tree, const tunelift::testing::TempDir& dir,
                          std::vector<std::string> environment, quint16 port) {
  // The page of the download service comes from the page server, the browser's proxy here. As
  // root, Chromium's sandbox cannot start.
  environment.push_back("QTWEBENGINE_DISABLE_SANDBOX=1");
  environment.push_back(
      "QTWEBENGINE_CHROMIUM_FLAGS=--no-sandbox --disable-gpu --disable-background-networking "
      "--disable-component-update --proxy-server=127.0.0.1:" +
      std::to_string(port));
  const pid_t program = Spawn({TUNELIFT_PROGRAM_PATH}, environment, dir / "download.err");
  std::vector<Node> nodes = tree.WaitFor([](const Node& node) {
    return node.role == QLatin1String("push button") &&
           node.name == QLatin1String("Descargar Video");
  });
  for (const char* flag : {"Español", "English", "Português"}) {
    const auto found = Find(nodes, QStringLiteral("push button"), QString::fromUtf8(flag));
    const std::vector<uint> states = found ? tree.States(found->ref) : std::vector<uint>{};
    Check(
        !states.empty() && (states[0] & (1u << kStateFocusable)) != 0,
        QStringLiteral("the flag \"%1\" can take the keyboard focus").arg(QString::fromUtf8(flag)));
  }
  const auto download =
      Find(nodes, QStringLiteral("push button"), QStringLiteral("Descargar Video"));
  Check(download && tree.Press(download->ref), QStringLiteral("the download button pressed"));
  nodes = tree.WaitFor([](const Node& node) {
    return node.role == QLatin1String("link") && node.name == QLatin1String("How it works");
  });
  Check(Find(nodes, QStringLiteral("heading"), QStringLiteral("Download a video")).has_value(),
        QStringLiteral("the page's heading"));
  Check(Find(nodes, QStringLiteral("text"), QStringLiteral("Video address")).has_value(),
        QStringLiteral("the page's text field, named by its label"));
  Check(Find(nodes, QStringLiteral("push button"), QStringLiteral("Download")).has_value(),
        QStringLiteral("the page's button"));
  Check(Find(nodes, QStringLiteral("link"), QStringLiteral("How it works")).has_value(),
        QStringLiteral("the page's link"));
  Stop(program);
}

}  // namespace

int main(int argc, char** argv) {
  for (const char* tool : {"Xvfb", "dbus-daemon"}) {
    if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
      std::fprintf(stderr, "%s is not installed: skipped\n", tool);
      return kSkipped;
    }
  }
  if (!QFile::exists(QStringLiteral("/usr/share/dbus-1/services/org.a11y.Bus.service"))) {
    std::fprintf(stderr, "the AT-SPI bus (at-spi2-core) is not installed: skipped\n");
    return kSkipped;
  }
  QCoreApplication app(argc, argv);
  qDBusRegisterMetaType<Ref>();
  qDBusRegisterMetaType<QList<Ref>>();
  const tunelift::testing::TempDir dir;

  // An X server and a session bus of the test's own; the first line of each tells its address.
  QProcess xvfb;
  const QByteArray display = StartAndReadLine(
      xvfb, QStringLiteral("Xvfb"),
      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
       QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
       QStringLiteral("1280x1024x24")});
  QProcess session;
  const QByteArray address =
      StartAndReadLine(session, QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1")});
  if (display.isEmpty() || address.isEmpty()) {
    std::fprintf(stderr, "FAILED: Xvfb or the session bus did not start\n");
    return 1;
  }
  const std::string runtime = dir / "runtime";
  mkdir(runtime.c_str(), 0700);
  const std::vector<std::string> environment = {
      "DISPLAY=:" + display.toStdString(), "DBUS_SESSION_BUS_ADDRESS=" + address.toStdString(),
      "QT_QPA_PLATFORM=xcb", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1", "XDG_RUNTIME_DIR=" + runtime};

  {
    QDBusConnection sessionBus =
        QDBusConnection::connectToBus(QString::fromLatin1(address), QStringLiteral("session"));
    const QDBusMessage reply =
        sessionBus.call(QDBusMessage::createMethodCall(
                            QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                            QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
                        QDBus::Block, kWaitMs);
    const QString a11yAddress =
        reply.arguments().isEmpty() ? QString() : reply.arguments().front().toString();
    Check(!a11yAddress.isEmpty(), QStringLiteral("the accessibility bus is there"));
    if (!a11yAddress.isEmpty()) {
      const Tree tree(QDBusConnection::connectToBus(a11yAddress, QStringLiteral("a11y")));
      CheckTheWindows(tree, dir, environment);
      CheckTheUsageErrorBox(tree, dir, environment);
      // The download page, served on a thread of its own: the checks here wait on the bus.
      QThread serving;
      QObject servant;
      servant.moveToThread(&serving);
      serving.start();
      tunelift::testing::PageServer* server = nullptr;
      QMetaObject::invokeMethod(
          &servant,
          [&] {
            server = new tunelift::testing::PageServer;
            server->SetPage(kDownloadPage);
          },
          Qt::BlockingQueuedConnection);
      CheckTheDownloadPage(tree, dir, environment, server->Port());
      QMetaObject::invokeMethod(
          &servant, [&] { delete server; }, Qt::BlockingQueuedConnection);
      serving.quit();
      serving.wait();
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("a11y"));
    QDBusConnection::disconnectFromBus(QStringLiteral("session"));
  }
  session.terminate();
  session.waitForFinished();
  xvfb.terminate();
  xvfb.waitForFinished();
  return failures == 0 ? 0 : 1;
}
