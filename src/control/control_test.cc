#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/file.h"
#include "testing/temp_dir.h"
#include "control/client.h"
#include "control/listen.h"
#include "control/server.h"
#include "control/socket.h"
#include "toolkit/menu_text.h"

namespace vntl::control {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

Deadline In(milliseconds d) { return std::chrono::steady_clock::now() + d; }

// A small menu of the agent's shape, served from a fresh folder.
struct Served {
  vntl::testing::TempDir dir;
  std::string folder = dir.Path("run");
  toolkit::Menu menu;
  toolkit::Item* pause = menu.AddItem("Disable VNTL", "Temporarily pause");
  toolkit::Item* quarter = pause->AddSubItem("15 minutes", "Pause for 15 minutes");
  toolkit::Item* day = pause->AddSubItem("24 hours", "Pause for 24 hours");
  toolkit::Item* reenable = menu.AddItem("Re-Enable VNTL", "Resume");
  toolkit::Item* status = nullptr;
  toolkit::Item* toggle = nullptr;
  toolkit::Item* features = nullptr;
  toolkit::Item* quit = nullptr;
  std::unique_ptr<ControlServer> server;

  explicit Served(ControlServer::Options options = {}) {
    menu.SetTitle("VNTL");
    menu.SetTooltip("Vantrel — Active");
    menu.SetIcon("\x89PNG", "active");
    day->Disable();
    reenable->Hide();
    menu.AddSeparator();
    status = menu.AddItem("Status: Active", "Current agent status");
    status->Disable();
    toggle = menu.AddCheckItem("Enable DNS", "Toggle local DNS service", true);
    features = menu.AddItem("Subscription features", "Features in your plan");
    features->AddCheckSubItem("Query logging", "", false);
    menu.AddSeparator();
    quit = menu.AddItem("Quit agent", "Stop tray control panel");
    auto started = ControlServer::Start(menu, folder, options);
    EXPECT_TRUE(started.has_value()) << started.error().message();
    if (started) server = std::move(*started);
  }
  std::string path() const { return ControlSocketPath(folder); }
  ControlClient Client() const {
    auto c = ControlClient::Connect(path());
    EXPECT_TRUE(c.has_value()) << c.error().message();
    return std::move(*c);
  }
};

// One entry's click task: counts clicks and, while `hold` is set, stays
// busy with each click until released.
struct ClickTask {
  explicit ClickTask(toolkit::Item* item, bool hold = false) : item(item), hold(hold) {
    task = std::jthread([this](std::stop_token stop) {
      while (this->item->clicks().Next(stop)) {
        ++clicks;
        clicks.notify_all();
        if (this->hold) released.wait(false);
      }
    });
    while (!item->clicks().Waiting()) std::this_thread::sleep_for(milliseconds(1));
  }
  ~ClickTask() {
    Release();
    task.request_stop();
  }
  void WaitForClicks(int n) {
    for (int c = clicks.load(); c < n; c = clicks.load()) clicks.wait(c);
  }
  void Release() {
    released = true;
    released.notify_all();
  }
  toolkit::Item* item;
  bool hold;
  std::atomic<int> clicks{0};
  std::atomic<bool> released{false};
  std::jthread task;
};

// A connection that speaks raw bytes.
struct RawConn {
  explicit RawConn(const std::string& path) {
    auto dialed = DialUnix(path, seconds(1));
    EXPECT_TRUE(dialed.has_value()) << dialed.error().message();
    if (dialed) fd = std::move(*dialed);
    reader = std::make_unique<LineReader>(fd.get(), 1 << 20);
  }
  void Send(std::string_view bytes) { EXPECT_TRUE(SendAll(fd.get(), bytes, In(seconds(10)))); }
  // The next reply line, or "<end>" once the server has closed.
  std::string Line() {
    std::string line;
    LineReader::Status s = reader->Read(&line, In(seconds(10)));
    if (s == LineReader::Status::kEnd) return "<end>";
    EXPECT_EQ(s, LineReader::Status::kLine);
    return line;
  }
  common::UniqueFd fd;
  std::unique_ptr<LineReader> reader;
};

const char kShown[] =
    "Title: VNTL\n"
    "Tooltip: Vantrel — Active\n"
    "Icon: active\n"
    "\n"
    "Disable VNTL\n"
    "    15 minutes\n"
    "    24 hours  (disabled)\n"
    "Re-Enable VNTL  (hidden)\n"
    "----\n"
    "Status: Active  (disabled)\n"
    "[x] Enable DNS\n"
    "Subscription features\n"
    "    [ ] Query logging\n"
    "----\n"
    "Quit agent\n";

TEST(ControlTest, MenuArrivesAsTheStatusItemShowsIt) {
  Served s;
  ControlClient client = s.Client();
  Result<toolkit::MenuView> got = client.Menu();
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(toolkit::FormatMenu(*got), kShown);
  toolkit::MenuView want = s.menu.View();
  EXPECT_EQ(got->revision, want.revision);
  EXPECT_EQ(got->items, want.items);  // ids and tooltips included
  EXPECT_EQ(got->icon, "");           // the label travels, the image does not

  // The same connection serves later requests and sees later changes.
  s.reenable->Show();
  s.reenable->SetTitle("Re-Enable VNTL (14m left)");
  s.pause->Hide();
  s.toggle->Uncheck();
  s.menu.SetIcon("", "");
  got = client.Menu();
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(toolkit::FormatMenu(*got),
            "Title: VNTL\nTooltip: Vantrel — Active\nIcon: none\n\n"
            "Disable VNTL  (hidden)\n    15 minutes\n    24 hours  (disabled)\n"
            "Re-Enable VNTL (14m left)\n----\nStatus: Active  (disabled)\n[ ] Enable DNS\n"
            "Subscription features\n    [ ] Query logging\n----\nQuit agent\n");
}

TEST(ControlTest, ClickReachesTheWaitingTask) {
  Served s;
  ClickTask task(s.quarter);
  ControlClient client = s.Client();
  Result<ControlReply> r = client.Click("Disable VNTL/15 minutes");
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->status, ControlStatus::kClicked);
  EXPECT_EQ(r->message, "");
  task.WaitForClicks(1);
  EXPECT_EQ(task.clicks.load(), 1);
}

TEST(ControlTest, ClickWhileTheTaskIsBusyIsDiscarded) {
  Served s;
  ClickTask task(s.quarter, /*hold=*/true);
  ControlClient client = s.Client();
  ASSERT_EQ(client.Click("Disable VNTL/15 minutes")->status, ControlStatus::kClicked);
  task.WaitForClicks(1);
  Result<ControlReply> r = client.Click("Disable VNTL/15 minutes");
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->status, ControlStatus::kBusy);
  EXPECT_EQ(r->message, "\"Disable VNTL/15 minutes\" is busy with an earlier click; this click was discarded");
  task.Release();
  while (!s.quarter->clicks().Waiting()) std::this_thread::sleep_for(milliseconds(1));
  EXPECT_EQ(client.Click("Disable VNTL/15 minutes")->status, ControlStatus::kClicked);
}

TEST(ControlTest, ClicksThatCannotBeTakenAreRefused) {
  Served s;
  ClickTask pause(s.pause), day(s.day), reenable(s.reenable), status(s.status);
  struct Case {
    std::string path;
    ControlStatus status;
    std::string message;
  } cases[] = {
      {"Disable VNTL/2 hours", ControlStatus::kNotFound, "no such entry: \"Disable VNTL/2 hours\""},
      {"Nowhere", ControlStatus::kNotFound, "no such entry: \"Nowhere\""},
      {"Re-Enable VNTL", ControlStatus::kHidden, "\"Re-Enable VNTL\" is hidden"},
      {"Disable VNTL/24 hours", ControlStatus::kDisabled, "\"Disable VNTL/24 hours\" is disabled"},
      {"Status: Active", ControlStatus::kDisabled, "\"Status: Active\" is disabled"},
      {"Disable VNTL", ControlStatus::kSubmenu, "\"Disable VNTL\" opens a submenu; click one of its entries"},
      {"Quit agent", ControlStatus::kBusy, "\"Quit agent\" is busy with an earlier click; this click was discarded"},
  };
  ControlClient client = s.Client();
  for (const Case& c : cases) {
    Result<ControlReply> r = client.Click(c.path);
    ASSERT_TRUE(r.has_value()) << c.path << ": " << r.error().message();
    EXPECT_EQ(r->status, c.status) << c.path;
    EXPECT_EQ(r->message, c.message);
  }
  // Hiding a parent hides what is below it.
  s.pause->Hide();
  EXPECT_EQ(client.Click("Disable VNTL/15 minutes")->status, ControlStatus::kHidden);
  EXPECT_EQ(pause.clicks + day.clicks + reenable.clicks + status.clicks, 0);
}

TEST(ControlTest, SocketFileIsOwnerOnly) {
  Served s;
  struct stat st;
  ASSERT_EQ(::lstat(s.path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, ::geteuid());
  ASSERT_EQ(::stat(s.folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);  // made by the server
  // Nothing is left of the private folder the socket was bound in.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(s.folder)) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"control.sock"});
}

// Connects as uid/gid 65534 in a child process and returns what happened:
// "refused at connect", "closed" (no reply), or "answered".
std::string ConnectAsNobody(const std::string& path) {
  Result<UnixAddress> a = UnixAddressFor(path);
  EXPECT_TRUE(a.has_value());
  pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and _exit: the parent has threads.
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(20);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a->addr), a->len) != 0) ::_exit(errno == EACCES ? 10 : 11);
    // The server may close first: no SIGPIPE, and a reset counts as closed.
    (void)!::send(fd, "menu\n", 5, MSG_NOSIGNAL);
    char c;
    ::_exit(::read(fd, &c, 1) <= 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  switch (WIFEXITED(status) ? WEXITSTATUS(status) : -1) {
    case 0: return "closed";
    case 1: return "answered";
    case 10: return "refused at connect";
    default: return "child failed: " + std::to_string(status);
  }
}

TEST(ControlTest, PeerOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  Served s;
  // Let the other user reach the socket file; the file's own mode stops it.
  ASSERT_EQ(::chmod(s.dir.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(s.folder.c_str(), 0755), 0);
  EXPECT_EQ(ConnectAsNobody(s.path()), "refused at connect");
  // Past a wider mode, the peer check still turns it away without a reply.
  ASSERT_EQ(::chmod(s.path().c_str(), 0666), 0);
  EXPECT_EQ(ConnectAsNobody(s.path()), "closed");
  // The owner is served as before.
  EXPECT_TRUE(s.Client().Menu().has_value());
}

// Leaves a socket file at path whose server has gone.
void LeaveStaleSocket(const std::string& path) {
  Result<UnixAddress> a = UnixAddressFor(path);
  ASSERT_TRUE(a.has_value());
  common::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
  ASSERT_EQ(::bind(fd.get(), reinterpret_cast<const sockaddr*>(&a->addr), a->len), 0);
}

TEST(ControlTest, StaleSocketIsReplaced) {
  vntl::testing::TempDir dir;
  LeaveStaleSocket(ControlSocketPath(dir.path()));
  toolkit::Menu menu;
  menu.SetTitle("VNTL");
  auto server = ControlServer::Start(menu, dir.path());
  ASSERT_TRUE(server.has_value()) << server.error().message();
  auto client = ControlClient::Connect((*server)->path());
  ASSERT_TRUE(client.has_value()) << client.error().message();
  EXPECT_EQ(client->Menu()->title, "VNTL");
}

TEST(ControlTest, LiveSocketAndOtherFilesAreLeftAlone) {
  Served s;
  toolkit::Menu other;
  auto second = ControlServer::Start(other, s.folder);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().message(), "control socket " + s.path() + ": another agent is serving it");
  EXPECT_EQ(s.Client().Menu()->title, "VNTL");

  vntl::testing::TempDir dir;
  std::string file = dir.WriteFile("control.sock", "notes");
  auto onFile = ControlServer::Start(other, dir.path());
  ASSERT_FALSE(onFile.has_value());
  EXPECT_EQ(onFile.error().message(),
            "control socket " + file + ": the name is taken by something that is not a socket");
  EXPECT_EQ(*common::ReadFile(file), "notes");
}

TEST(ControlTest, StoppingRemovesTheSocketAndEndsIdleConnections) {
  Served s;
  RawConn idle(s.path());
  idle.Send("menu\n");
  EXPECT_TRUE(idle.Line().starts_with(R"({"status":"menu")"));
  // Now waiting for its next request, which must not hold up the stop.
  ASSERT_TRUE(common::Exists(s.path()));
  s.server.reset();
  EXPECT_FALSE(common::Exists(s.path()));
  EXPECT_EQ(idle.Line(), "<end>");
  auto client = ControlClient::Connect(s.path());
  ASSERT_FALSE(client.has_value());
  EXPECT_EQ(client.error().message(), "connect " + s.path() + ": no such file or directory");
}

TEST(ControlTest, GarbageAndOverlongLinesAreAnsweredWithoutHarm) {
  Served s;
  RawConn conn(s.path());
  conn.Send("click Nowhere\n");
  EXPECT_EQ(conn.Line(), R"({"status":"not_found","error":"no such entry: \"Nowhere\""})");
  conn.Send(std::string("\0\xff garbage\r\nclick\n", 18));
  EXPECT_EQ(conn.Line(),
            R"({"status":"bad_request","error":"unknown request \"\\x00\\xff garbage\"; send \"menu\" or \"click PATH\""})");
  EXPECT_EQ(conn.Line(), R"({"status":"bad_request","error":"click needs an entry path"})");
  conn.Send("menu\n");  // the connection still serves
  EXPECT_TRUE(conn.Line().starts_with(R"({"status":"menu","menu":{"revision":)"));

  RawConn flood(s.path());
  flood.Send(std::string(kMaxRequestLine + 1, 'x'));
  EXPECT_EQ(flood.Line(), R"({"status":"too_long","error":"request line longer than 4096 bytes"})");
  EXPECT_EQ(flood.Line(), "<end>");
  EXPECT_EQ(s.Client().Menu()->title, "VNTL");
}

TEST(ControlTest, ConnectionsAreBoundedAndSilentOnesTimeOut) {
  Served s(ControlServer::Options{.maxConnections = 2, .readTimeout = milliseconds(300)});
  RawConn first(s.path()), second(s.path()), third(s.path());
  EXPECT_EQ(third.Line(), R"({"status":"too_many","error":"too many control connections; try again"})");
  EXPECT_EQ(third.Line(), "<end>");
  EXPECT_EQ(first.Line(), "<end>");  // silent past the read time-out
  EXPECT_EQ(second.Line(), "<end>");
  EXPECT_EQ(s.Client().Menu()->title, "VNTL");
}

// Eight clients of the agent's own user that each send a line every few
// seconds would otherwise hold every slot for good.
TEST(ControlTest, AConnectionIsServedForALimitedTimeInAll) {
  Served s(ControlServer::Options{.maxConnections = 1, .maxConnectionTime = milliseconds(300)});
  RawConn hog(s.path());
  // It keeps sending, never idle past the read time-out, until closed,
  // which must come long before these ten seconds are up.
  const auto giveUp = In(seconds(10));
  int answered = 0;
  bool closed = false;
  while (!closed && std::chrono::steady_clock::now() < giveUp) {
    std::string line;
    closed = !SendAll(hog.fd.get(), "menu\n", giveUp) || hog.reader->Read(&line, giveUp) != LineReader::Status::kLine;
    if (!closed) ++answered;
  }
  EXPECT_TRUE(closed) << answered << " answers and still served";
  EXPECT_GT(answered, 0);
  EXPECT_EQ(s.Client().Menu()->title, "VNTL");  // the slot is free again
}

TEST(ControlTest, TheFolderIsMadePrivateAndMustBeThisUsers) {
  vntl::testing::TempDir dir;
  const std::string folder = dir.Path("run/vantrel");
  ASSERT_TRUE(EnsurePrivateFolder(folder).has_value());
  struct stat st;
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  // One an earlier version made 0755 is narrowed.
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  ASSERT_TRUE(EnsurePrivateFolder(folder).has_value());
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  // A link, even to a folder of ours, is refused, and so is a file.
  dir.Symlink(folder, "link");
  EXPECT_EQ(EnsurePrivateFolder(dir.Path("link")).error().message(), "folder " + dir.Path("link") + ": not a folder");
  dir.WriteFile("file", "");
  EXPECT_EQ(EnsurePrivateFolder(dir.Path("file")).error().message(), "mkdir " + dir.Path("file") + ": not a directory");

  if (::geteuid() != 0) return;  // the rest needs root to hand a folder to another user
  const std::string theirs = dir.MakeDir("theirs");
  ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  EXPECT_EQ(EnsurePrivateFolder(theirs).error().message(),
            "folder " + theirs + ": owned by uid 65534, not by this user (uid 0)");
  toolkit::Menu menu;
  auto server = ControlServer::Start(menu, theirs);
  ASSERT_FALSE(server.has_value());
  EXPECT_EQ(server.error().message(), "folder " + theirs + ": owned by uid 65534, not by this user (uid 0)");
}

// A socket that another user serves, where this user's agent would be, is
// never talked to.
TEST(ControlTest, ClientRefusesAServerOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  vntl::testing::TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  const std::string path = dir.Path("control.sock");
  Result<UnixAddress> a = UnixAddressFor(path);
  ASSERT_TRUE(a.has_value());
  int ready[2], hold[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(hold), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and _exit: the parent has threads.
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(20);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&a->addr), a->len) != 0 || ::chmod(path.c_str(), 0666) != 0 ||
        ::listen(fd, 4) != 0) {
      ::_exit(21);
    }
    ::close(ready[0]);
    ::close(hold[1]);
    (void)!::write(ready[1], "r", 1);
    char c;
    (void)!::read(hold[0], &c, 1);  // until the parent closes its end
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(hold[0]);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1) << "the other user's server did not start";
  auto client = ControlClient::Connect(path);
  ::close(hold[1]);
  ::close(ready[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_FALSE(client.has_value());
  EXPECT_EQ(client.error().message(), "connect " + path + ": served by uid 65534, not by this user (uid 0)");
}

TEST(ControlTest, PathsOverTheSocketLimitFailClearly) {
  vntl::testing::TempDir dir;
  std::string folder = dir.Path(std::string(120 - dir.path().size(), 'd'));
  toolkit::Menu menu;
  auto server = ControlServer::Start(menu, folder);
  ASSERT_FALSE(server.has_value());
  EXPECT_EQ(server.error().message(),
            "control socket path \"" + folder + "/control.sock\" is too long: 134 bytes, at most 107");
  EXPECT_FALSE(common::Exists(folder));  // nothing made on the way
}

TEST(ControlTest, ClientSaysWhereItLookedWhenNoAgentRuns) {
  vntl::testing::TempDir dir;
  std::string stale = dir.Path("stale.sock");
  LeaveStaleSocket(stale);
  auto client = ConnectToAgent({dir.Path("none/control.sock"), stale});
  ASSERT_FALSE(client.has_value());
  EXPECT_EQ(client.error().message(), "no agent is running: connect " + dir.Path("none/control.sock") +
                                          ": no such file or directory; connect " + stale +
                                          ": connection refused");
}

// A reply is the agent's, but vntlctl still reads it as outside input:
// numbers that are not integers in range are refused, not converted.
TEST(ControlTest, RepliesWithNumbersOutOfRangeAreRefused) {
  auto menuReply = [](const std::string& revision, const std::string& id) {
    return "{\"status\":\"menu\",\"menu\":{\"revision\":" + revision +
           ",\"title\":\"T\",\"tooltip\":\"\",\"icon\":\"idle\",\"items\":[{\"id\":" + id +
           ",\"kind\":\"item\",\"title\":\"Quit\",\"tooltip\":\"\",\"checked\":false,"
           "\"disabled\":false,\"hidden\":false,\"children\":[]}]}}";
  };
  auto good = DecodeReply(menuReply("3", "7"));
  ASSERT_TRUE(good) << good.error().message();
  EXPECT_EQ(good->menu.revision, 3u);
  EXPECT_EQ(good->menu.items.at(0).id, 7);
  const std::pair<std::string, std::string> bad[] = {
      {"3", "1.888e28"}, {"3", "2147483648"}, {"3", "7.5"}, {"3", "\"7\""}, {"-1", "7"}, {"1e30", "7"},
  };
  for (const auto& [revision, id] : bad) {
    auto r = DecodeReply(menuReply(revision, id));
    ASSERT_FALSE(r) << revision << " " << id;
    EXPECT_TRUE(r.error().message().starts_with("control: bad reply: ")) << r.error().message();
  }
}

}  // namespace
}  // namespace vntl::control
