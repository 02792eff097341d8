#include "toolkit/desktop/desktop_toolkit.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <latch>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "toolkit/desktop/test_bus_client.h"
#include "toolkit/desktop/desktop_available.h"
#include "toolkit/desktop/pixmap.h"
#include "toolkit/desktop/test_private_bus.h"
#include "toolkit/desktop/test_png.h"
#include "toolkit/desktop/test_watcher.h"
#include "toolkit/termination_signals.h"
#include "testing/temp_dir.h"
#include "common/file.h"

namespace vntl::toolkit::desktop {
namespace {

// As the agent's main does, before any thread starts (this runs before the
// test program's main): every thread of the program blocks the termination
// signals, so a signal sent to the process waits for a loop to take it.
const bool terminationSignalsBlocked = toolkit::BlockTerminationSignals().has_value();

// A private bus with a watcher, the toolkit running on a thread of its own
// (its "main thread"), and a client playing the panel.
class DesktopToolkitTest : public ::testing::Test {
 protected:
  void TearDown() override {
    toolkit_.Quit();
    if (runner_.joinable()) runner_.join();
  }

  // Runs the toolkit and waits until it is ready and registered.
  void Start() {
    runner_ = std::jthread([this] {
      result_ = toolkit_.Run([this] { ready_.count_down(); },
                             [this] {
                               // Seen from the bus at the moment onExit runs.
                               BusClient c(bus_.address());
                               nameOwnedAtExit_ = c.NameHasOwner(toolkit_.busName());
                               exited_ = true;
                             });
    });
    ready_.wait();
    ASSERT_TRUE(watcher_->WaitForRegistrations(1));
  }

  // Runs until the loop ends (Quit or a signal) and checks it ended well.
  void WaitForExit() {
    runner_.join();
    EXPECT_TRUE(result_) << result_.error().message();
    EXPECT_TRUE(exited_);
    EXPECT_FALSE(nameOwnedAtExit_);
  }

  const std::string& name() const { return toolkit_.busName(); }
  toolkit::Menu& menu() { return toolkit_.menu(); }

  PrivateBus bus_;
  std::optional<TestWatcher> watcher_{std::in_place, bus_.address()};
  DesktopToolkit toolkit_{{.busAddress = bus_.address()}};
  BusClient client_{bus_.address()};
  std::latch ready_{1};
  std::atomic<bool> exited_{false};
  std::atomic<bool> nameOwnedAtExit_{true};
  Result<void> result_;
  std::jthread runner_;
};

// Blocks until the entry's click task waits for a click.
void waitUntilWaiting(toolkit::Item* item) {
  while (!item->clicks().Waiting()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST_F(DesktopToolkitTest, RegistersWithTheWatcher) {
  Start();
  EXPECT_EQ(watcher_->Registrations(), std::vector<std::string>{name()});
  EXPECT_TRUE(client_.NameHasOwner(name()));
  EXPECT_TRUE(name().starts_with(fmt::format("org.kde.StatusNotifierItem-{}-", getpid()))) << name();
}

TEST_F(DesktopToolkitTest, PropertiesShowWhatWasSetOnTheMenu) {
  const std::string idle = SolidPng(44, 44, 0x60, 0x60, 0x60, 0xff);
  menu().SetIcon(idle, "idle");
  menu().SetTitle("VNTL");
  menu().SetTooltip("Vantrel DNS accelerator \u2014 Active");
  Start();

  EXPECT_EQ(client_.ItemString(name(), "Category").value(), "ApplicationStatus");
  EXPECT_EQ(client_.ItemString(name(), "Id").value(), "dravik-agent");
  EXPECT_EQ(client_.ItemString(name(), "Title").value(), "VNTL");
  EXPECT_EQ(client_.ItemString(name(), "XAyatanaLabel").value(), "VNTL");
  EXPECT_EQ(client_.ItemString(name(), "Status").value(), "Active");
  EXPECT_EQ(client_.ItemBool(name(), "ItemIsMenu").value(), true);
  EXPECT_EQ(client_.ItemPath(name(), "Menu").value(), "/MenuBar");
  EXPECT_EQ(client_.ItemToolTip(name()).value().first, "Vantrel DNS accelerator \u2014 Active");

  auto pixmaps = client_.ItemPixmaps(name(), "IconPixmap");
  ASSERT_TRUE(pixmaps) << pixmaps.error().message();
  ASSERT_EQ(pixmaps->size(), 4u);
  EXPECT_EQ((*pixmaps)[0].width, 16);
  EXPECT_EQ((*pixmaps)[1].width, 22);
  EXPECT_EQ((*pixmaps)[2].width, 24);
  EXPECT_EQ((*pixmaps)[3].width, 32);
  EXPECT_EQ(*pixmaps, IconPixmaps(idle).value());
  EXPECT_EQ((*pixmaps)[0].argb.substr(0, 4), std::string("\xff\x60\x60\x60", 4));
}

TEST_F(DesktopToolkitTest, TheWarningIconAsksForAttention) {
  menu().SetIcon(SolidPng(8, 8, 0x60, 0x60, 0x60, 0xff), "idle");
  Start();
  client_.WatchSignals(name());
  const std::string warning = SolidPng(8, 8, 0xff, 0x99, 0x00, 0xff);

  menu().SetIcon(warning, "warning");
  ASSERT_TRUE(client_.NextSignal("NewIcon"));
  auto status = client_.NextSignal("NewStatus");
  ASSERT_TRUE(status);
  const char* text = nullptr;
  ASSERT_GE(sd_bus_message_read(status->message.get(), "s", &text), 0);
  EXPECT_STREQ(text, "NeedsAttention");
  EXPECT_EQ(client_.ItemString(name(), "Status").value(), "NeedsAttention");
  EXPECT_EQ(client_.ItemPixmaps(name(), "IconPixmap").value(), IconPixmaps(warning).value());

  menu().SetIcon(SolidPng(8, 8, 0x60, 0x60, 0x60, 0xff), "idle");
  ASSERT_TRUE(client_.NextSignal("NewStatus"));
  EXPECT_EQ(client_.ItemString(name(), "Status").value(), "Active");
}

TEST_F(DesktopToolkitTest, AnIconThatIsNotAPngShowsNoIcon) {
  menu().SetIcon("not a png", "idle");
  Start();
  EXPECT_EQ(client_.ItemPixmaps(name(), "IconPixmap").value(), std::vector<Pixmap>{});
}

TEST_F(DesktopToolkitTest, TitlesThatAreNotUtf8AreStillShown) {
  menu().SetTitle("\xffVNTL");
  toolkit::Item* item = menu().AddItem("Status: \xc3", "");
  Start();
  EXPECT_EQ(client_.ItemString(name(), "Title").value(), "\uFFFDVNTL");
  auto layout = client_.GetLayout(name(), item->id(), 0, {"label"});
  ASSERT_TRUE(layout) << layout.error().message();
  EXPECT_EQ(LayoutText(layout->root), "1 label=\"Status: \uFFFD\"\n");
}

// The agent's menu, shortened: a submenu, a hidden entry, separators, a
// disabled status line, check items at the top and below a parent.
void buildMenu(toolkit::Menu& m) {
  toolkit::Item* pause = m.AddItem("Disable VNTL", "Temporarily pause VNTL and use DHCP DNS");
  pause->AddSubItem("15 minutes", "Pause VNTL for 15 minutes");
  pause->AddSubItem("1 hour", "Pause VNTL for 1 hour");
  m.AddItem("Re-Enable VNTL", "Resume VNTL DNS immediately")->Hide();
  m.AddSeparator();
  m.AddItem("Status: starting", "Current agent status")->Disable();
  m.AddCheckItem("Enable DNS", "Toggle local DNS service", true);
  toolkit::Item* features = m.AddItem("Subscription features", "Features in your plan");
  features->AddCheckSubItem("Local DNS cache", "", true);
  features->AddCheckSubItem("log_queries", "", false);
  m.AddSeparator();
  m.AddItem("Quit agent", "Stop tray control panel");
}

TEST_F(DesktopToolkitTest, GetLayoutShowsTheMenuExactly) {
  buildMenu(menu());
  Start();
  auto layout = client_.GetLayout(name());
  ASSERT_TRUE(layout) << layout.error().message();
  EXPECT_EQ(layout->revision, menu().View().revision);
  EXPECT_EQ(LayoutText(layout->root), R"(0 children-display="submenu"
  1 label="Disable VNTL" enabled=true visible=true accessible-desc="Temporarily pause VNTL and use DHCP DNS" children-display="submenu"
    2 label="15 minutes" enabled=true visible=true accessible-desc="Pause VNTL for 15 minutes"
    3 label="1 hour" enabled=true visible=true accessible-desc="Pause VNTL for 1 hour"
  4 label="Re-Enable VNTL" enabled=true visible=false accessible-desc="Resume VNTL DNS immediately"
  5 type="separator" visible=true
  6 label="Status: starting" enabled=false visible=true accessible-desc="Current agent status"
  7 label="Enable DNS" enabled=true visible=true accessible-desc="Toggle local DNS service" toggle-type="checkmark" toggle-state=1
  8 label="Subscription features" enabled=true visible=true accessible-desc="Features in your plan" children-display="submenu"
    9 label="Local DNS cache" enabled=true visible=true toggle-type="checkmark" toggle-state=1
    10 label="log__queries" enabled=true visible=true toggle-type="checkmark" toggle-state=0
  11 type="separator" visible=true
  12 label="Quit agent" enabled=true visible=true accessible-desc="Stop tray control panel"
)");

  // One level below the features entry, only the properties asked for.
  layout = client_.GetLayout(name(), 8, 1, {"label", "toggle-state"});
  ASSERT_TRUE(layout);
  EXPECT_EQ(LayoutText(layout->root), R"(8 label="Subscription features"
  9 label="Local DNS cache" toggle-state=1
  10 label="log__queries" toggle-state=0
)");
  layout = client_.GetLayout(name(), 0, 0, {});
  ASSERT_TRUE(layout);
  EXPECT_EQ(LayoutText(layout->root), "0 children-display=\"submenu\"\n");

  layout = client_.GetLayout(name(), 99);
  ASSERT_FALSE(layout);
  EXPECT_EQ(layout.error().message(), "GetLayout: no menu item with id 99");
}

// The ids and labels of an ItemsPropertiesUpdated signal.
std::vector<std::pair<int, std::string>> updatedLabels(sd_bus_message* m) {
  std::vector<std::pair<int, std::string>> out;
  EXPECT_GE(sd_bus_message_enter_container(m, 'a', "(ia{sv})"), 0);
  while (sd_bus_message_enter_container(m, 'r', "ia{sv}") > 0) {
    int32_t id = 0;
    sd_bus_message_read(m, "i", &id);
    std::string label;
    sd_bus_message_enter_container(m, 'a', "{sv}");
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
      const char* name = nullptr;
      const char* contents = nullptr;
      sd_bus_message_read(m, "s", &name);
      sd_bus_message_peek_type(m, nullptr, &contents);
      if (std::string_view(name) == "label") {
        const char* s = nullptr;
        sd_bus_message_read(m, "v", "s", &s);
        label = s;
      } else {
        sd_bus_message_skip(m, "v");
      }
      sd_bus_message_exit_container(m);
    }
    sd_bus_message_exit_container(m);
    sd_bus_message_exit_container(m);
    out.emplace_back(id, label);
  }
  return out;
}

TEST_F(DesktopToolkitTest, ChangesRaiseTheRevisionAndAreSignalled) {
  buildMenu(menu());
  Start();
  client_.WatchSignals(name());
  const uint32_t before = client_.GetLayout(name()).value().revision;

  // A property of one entry.
  menu().Find(4)->SetTitle("Re-Enable VNTL (14m left)");
  auto props = client_.NextSignal("ItemsPropertiesUpdated");
  ASSERT_TRUE(props) << props.error().message();
  EXPECT_EQ(updatedLabels(props->message.get()),
            (std::vector<std::pair<int, std::string>>{{4, "Re-Enable VNTL (14m left)"}}));

  // A new entry below a parent.
  menu().Find(1)->AddSubItem("4 hours", "Pause VNTL for 4 hours");
  auto layoutSignal = client_.NextSignal("LayoutUpdated");
  ASSERT_TRUE(layoutSignal);
  uint32_t revision = 0;
  int32_t parent = -1;
  ASSERT_GE(sd_bus_message_read(layoutSignal->message.get(), "ui", &revision, &parent), 0);
  EXPECT_GT(revision, before);
  EXPECT_EQ(parent, 1);
  auto after = client_.GetLayout(name(), 1, 1, {"label"});
  ASSERT_TRUE(after);
  EXPECT_GE(after->revision, revision);
  EXPECT_EQ(LayoutText(after->root), R"(1 label="Disable VNTL"
  2 label="15 minutes"
  3 label="1 hour"
  13 label="4 hours"
)");

  // The item's own title, tooltip and icon.
  menu().SetTitle("\u26A1VNTL");
  ASSERT_TRUE(client_.NextSignal("NewTitle"));
  ASSERT_TRUE(client_.NextSignal("XAyatanaNewLabel"));
  EXPECT_EQ(client_.ItemString(name(), "Title").value(), "\u26A1VNTL");
  menu().SetTooltip("Vantrel DNS accelerator \u2014 Paused");
  ASSERT_TRUE(client_.NextSignal("NewToolTip"));
  EXPECT_EQ(client_.ItemToolTip(name()).value().first, "Vantrel DNS accelerator \u2014 Paused");
  menu().SetIcon(SolidPng(4, 4, 0, 0, 0, 0xff), "active");
  ASSERT_TRUE(client_.NextSignal("NewIcon"));
}

TEST_F(DesktopToolkitTest, AClickReachesTheTaskAndAClickWhileBusyIsDropped) {
  buildMenu(menu());
  toolkit::Item* fifteen = menu().Find(2);
  std::atomic<int> handled{0};
  std::latch busy(1), release(1);
  std::jthread task([&](std::stop_token stop) {
    while (fifteen->clicks().Next(stop)) {
      if (handled.fetch_add(1) == 0) {
        busy.count_down();
        release.wait();
      }
    }
  });
  Start();
  waitUntilWaiting(fifteen);

  ASSERT_TRUE(client_.Event(name(), 2));
  busy.wait();
  // The reply comes once the event was handled, so this click met a busy task.
  ASSERT_TRUE(client_.Event(name(), 2));
  release.count_down();
  waitUntilWaiting(fifteen);
  EXPECT_EQ(handled.load(), 1);

  // Events that are not clicks are taken and change nothing.
  ASSERT_TRUE(client_.Event(name(), 2, "hovered"));
  ASSERT_TRUE(client_.Event(name(), 2, "opened"));
  EXPECT_EQ(handled.load(), 1);
  ASSERT_TRUE(client_.Event(name(), 2));
  while (handled.load() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  task.request_stop();
}

TEST_F(DesktopToolkitTest, DisabledAndHiddenEntriesTakeNoClicks) {
  buildMenu(menu());
  toolkit::Item* status = menu().Find(6);    // disabled
  toolkit::Item* reEnable = menu().Find(4);  // hidden
  std::jthread statusTask([&](std::stop_token stop) { status->clicks().Next(stop); });
  std::jthread reEnableTask([&](std::stop_token stop) { reEnable->clicks().Next(stop); });
  Start();
  waitUntilWaiting(status);
  waitUntilWaiting(reEnable);
  ASSERT_TRUE(client_.Event(name(), 6));
  ASSERT_TRUE(client_.Event(name(), 4));
  EXPECT_TRUE(status->clicks().Waiting());
  EXPECT_TRUE(reEnable->clicks().Waiting());

  auto unknown = client_.Event(name(), 99);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "Event: no menu item with id 99");
}

TEST_F(DesktopToolkitTest, GroupPropertiesAnswerEachKnownEntryOnceAndRefuseHugeRequests) {
  buildMenu(menu());
  Start();
  auto some = client_.GroupPropertyIds(name(), {3, 1, 3, 3, 99, 1});
  ASSERT_TRUE(some) << some.error().message();
  EXPECT_EQ(*some, (std::vector<int>{1, 3}));
  auto all = client_.GroupPropertyIds(name(), {});
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 12u);

  // Two million ids, as a hostile client sends them: refused with an error
  // reply, and the item serves on.
  auto huge = client_.GroupPropertyIds(name(), std::vector<int32_t>(2'000'000, 1));
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().message(), "GetGroupProperties: too many menu item ids: 2000000, at most 4096");
  EXPECT_TRUE(client_.GetLayout(name()));
}

// Plays the desktop's notification daemon: records each Notify body.
class FakeNotifications {
 public:
  explicit FakeNotifications(const std::string& address) {
    static const sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", onNotify, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };
    bus_ = OpenBus(address).value();
    sd_bus_slot* slot = nullptr;
    EXPECT_GE(sd_bus_add_object_vtable(bus_.get(), &slot, "/org/freedesktop/Notifications",
                                       "org.freedesktop.Notifications", vtable, this),
              0);
    slot_.reset(slot);
    EXPECT_GE(sd_bus_request_name(bus_.get(), "org.freedesktop.Notifications", 0), 0);
  }
  // Serves the bus until a notification has come (at most 20 s, a bound).
  std::string WaitForBody() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (body_.empty() && std::chrono::steady_clock::now() < deadline) {
      if (sd_bus_process(bus_.get(), nullptr) <= 0) sd_bus_wait(bus_.get(), 100'000);
    }
    return body_;
  }

 private:
  static int onNotify(sd_bus_message* m, void* self, sd_bus_error*) {
    const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    uint32_t replaces = 0;
    int r = sd_bus_message_read(m, "susss", &app, &replaces, &icon, &summary, &body);
    if (r < 0) return r;
    static_cast<FakeNotifications*>(self)->body_ = std::string(summary) + ": " + body;
    return sd_bus_reply_method_return(m, "u", 1u);
  }
  BusPtr bus_;
  SlotPtr slot_;
  std::string body_;
};

// LXQt's panel sends Activate on a left click instead of opening the menu,
// which the item cannot do itself: it says to use the right button.
TEST_F(DesktopToolkitTest, ALeftClickThePanelSendsAsActivateIsAnswered) {
  Start();
  FakeNotifications notifications(bus_.address());
  ScopedBusError error;
  ASSERT_GE(sd_bus_call_method(client_.get(), name().c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                               "Activate", error.get(), nullptr, "ii", 10, 10),
            0);
  EXPECT_EQ(notifications.WaitForBody(),
            "Vantrel: Right-click the icon to open its menu: this panel opens menus only with the right button.");
}

TEST_F(DesktopToolkitTest, RegistersAgainWhenTheWatcherComesBack) {
  Start();
  watcher_.reset();  // the panel goes away...
  watcher_.emplace(bus_.address());  // ...and comes back
  ASSERT_TRUE(watcher_->WaitForRegistrations(1));
  EXPECT_EQ(watcher_->Registrations(), std::vector<std::string>{name()});
}

TEST_F(DesktopToolkitTest, QuitFromTheMenuTakesTheItemOffTheBus) {
  buildMenu(menu());
  toolkit::Item* quit = menu().Find(12);
  std::jthread task([&](std::stop_token stop) {
    while (quit->clicks().Next(stop)) toolkit_.Quit();
  });
  Start();
  waitUntilWaiting(quit);
  ASSERT_TRUE(client_.Event(name(), 12));
  WaitForExit();
  EXPECT_FALSE(client_.NameHasOwner(name()));
  EXPECT_TRUE(watcher_->WaitForNoItems());
}

// One loop after another, each ended by a signal sent to the process: the
// first leaves nothing behind that keeps the next from taking its signal.
TEST_F(DesktopToolkitTest, TerminationSignalsEndEachLoopInTurn) {
  ASSERT_TRUE(terminationSignalsBlocked);
  for (int sig : {SIGTERM, SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(sig));
    DesktopToolkit toolkit({.busAddress = bus_.address()});
    std::latch ready(1);
    std::promise<void> exited;
    std::future<void> exit = exited.get_future();
    std::jthread runner([&] {
      EXPECT_TRUE(toolkit.Run([&] { ready.count_down(); }, [&] { exited.set_value(); }));
    });
    ready.wait();
    ASSERT_EQ(kill(getpid(), sig), 0);
    // A bound, not a timing: a signal the loop never takes would otherwise
    // hang the test, since nothing else in the process takes it either.
    const bool ended = exit.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!ended) toolkit.Quit();
    runner.join();
    EXPECT_TRUE(ended) << "the signal did not end the loop";
    EXPECT_FALSE(client_.NameHasOwner(toolkit.busName()));
  }
  // No handler was installed for the process.
  for (int sig : {SIGTERM, SIGINT}) {
    struct sigaction now {};
    sigaction(sig, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << strsignal(sig);
  }
}

TEST_F(DesktopToolkitTest, AQuitBeforeRunEndsTheLoopAtOnce) {
  toolkit_.Quit();
  toolkit_.Quit();  // a second request is ignored
  std::atomic<bool> ready{false};
  runner_ = std::jthread([&] { result_ = toolkit_.Run([&] { ready = true; }, [&] { exited_ = true; }); });
  runner_.join();
  EXPECT_TRUE(result_);
  EXPECT_TRUE(exited_);
}

// Waits (at most 20 s, a bound and not a timing) until the file holds text.
bool WaitForText(const std::string& path, std::string_view text) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (common::ReadFile(path).value_or("").find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

constexpr std::string_view kShownLine = "status item: shown in the desktop panel\n";
constexpr std::string_view kNoPanelLine =
    "status item: no panel shows it (no StatusNotifierWatcher on the session bus); its menu is on the control "
    "channel (vntlctl)\n";
constexpr std::string_view kNoBusLine =
    "status item: the session bus went away; its menu is on the control channel (vntlctl) until the bus is back\n";

// The item and its log, on a private bus with no watcher yet, the loop on
// a thread of its own.
class DesktopLoginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = std::fopen(logPath_.c_str(), "w");
    ASSERT_NE(log_, nullptr);
    toolkit_.emplace(DesktopOptions{.busAddress = bus_.address(),
                                    .reconnectInterval = std::chrono::milliseconds(20),
                                    .log = log_});
    runner_ = std::jthread([this] {
      result_ = toolkit_->Run([this] { ready_.count_down(); }, [this] { exited_ = true; });
    });
    ready_.wait();
  }
  void TearDown() override {
    toolkit_->Quit();
    runner_.join();
    EXPECT_TRUE(result_) << result_.error().message();
    EXPECT_TRUE(exited_);
    std::fclose(log_);
  }

  testing::TempDir tmp_;
  const std::string logPath_ = tmp_.Path("log");
  FILE* log_ = nullptr;
  PrivateBus bus_;
  std::optional<DesktopToolkit> toolkit_;
  std::latch ready_{1};
  std::atomic<bool> exited_{false};
  Result<void> result_;
  std::jthread runner_;
};

// At login the agent often starts before the panel: the item waits on the
// bus and moves into the panel when its watcher comes, and out again when
// it goes.
TEST_F(DesktopLoginTest, StartsBeforeThePanelAndFollowsItsWatcher) {
  ASSERT_TRUE(WaitForText(logPath_, kNoPanelLine));
  std::optional<TestWatcher> watcher(std::in_place, bus_.address());
  ASSERT_TRUE(watcher->WaitForRegistrations(1));
  EXPECT_EQ(watcher->Registrations(), std::vector<std::string>{toolkit_->busName()});
  ASSERT_TRUE(WaitForText(logPath_, kShownLine));

  watcher.reset();
  ASSERT_TRUE(WaitForText(logPath_, std::string(kNoPanelLine) + std::string(kShownLine) + std::string(kNoPanelLine)));
  watcher.emplace(bus_.address());
  ASSERT_TRUE(watcher->WaitForRegistrations(1));
  ASSERT_TRUE(WaitForText(logPath_, std::string(kNoPanelLine) + std::string(kShownLine) + std::string(kNoPanelLine) +
                                        std::string(kShownLine)));
}

// The session bus going away ends only the item's connection: the loop
// runs on, takes menu changes, and the item comes back with the bus.
TEST_F(DesktopLoginTest, TheBusGoingAwayDoesNotEndTheLoop) {
  std::optional<TestWatcher> watcher(std::in_place, bus_.address());
  ASSERT_TRUE(watcher->WaitForRegistrations(1));
  watcher.reset();
  bus_.Stop();
  ASSERT_TRUE(WaitForText(logPath_, kNoBusLine));
  toolkit_->menu().SetTitle("\u26A1VNTL");

  bus_.Start();
  watcher.emplace(bus_.address());
  ASSERT_TRUE(watcher->WaitForRegistrations(1));
  BusClient client(bus_.address());
  EXPECT_EQ(client.ItemString(toolkit_->busName(), "Title").value(), "\u26A1VNTL");
}

TEST(DesktopToolkitErrorTest, NoBusMeansNoRun) {
  DesktopToolkit toolkit({.busAddress = "unix:path=/nonexistent/bus"});
  bool ran = false;
  Result<void> result = toolkit.Run([&] { ran = true; }, [&] { ran = true; });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(),
            "status item: connect to bus unix:path=/nonexistent/bus: no such file or directory");
  EXPECT_FALSE(ran);
}

TEST(DesktopAvailableTest, SaysWhyNot) {
  PrivateBus bus;
  auto none = DesktopAvailable(bus.address());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "no StatusNotifierWatcher on the session bus");

  TestWatcher watcher(bus.address());
  EXPECT_TRUE(DesktopAvailable(bus.address()));

  auto noBus = DesktopAvailable("unix:path=/nonexistent/bus");
  ASSERT_FALSE(noBus);
  EXPECT_EQ(noBus.error().message(), "no session bus: no such file or directory");

  testing::ScopedEnv noAddress("DBUS_SESSION_BUS_ADDRESS", nullptr);
  testing::ScopedEnv noRuntimeDir("XDG_RUNTIME_DIR", nullptr);
  auto nowhere = DesktopAvailable();
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error().message(),
            "no session bus: DBUS_SESSION_BUS_ADDRESS and XDG_RUNTIME_DIR are not set");
  {
    testing::ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());
    EXPECT_TRUE(DesktopAvailable());  // the session bus is found through the variable
  }
}

}  // namespace
}  // namespace vntl::toolkit::desktop
