// The splash screen with the USB drive check, and the main menu: its Start Menu
// variants, the firmware check it drives against the simulated module, Studies,
// the temporary-files exit and the automatic worklist query.
#include "app/splash_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/firmware_check.h"
#include "devices/module_link.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/serial.h"
#include "platform/settings.h"
#include "platform/window.h"
#include "kit/display.h"
#include "kit/dos_services.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"
#include "kit/input.h"
#include "kit/message_box.h"
#include "dispatch/program_dispatch.h"
#include "app/file_list_program.h"
#include "app/setup/options_screen.h"
#include "app/setup/setup_menus.h"
#include "records/test_capture.h"
#include "tests/support/message_lines.h"
#include "tests/support/screen.h"
#include "tests/support/script.h"
#include "tools/q7gen/menu_text.h"
#include "tools/q7sim/sim_peer.h"

namespace {

namespace fs = std::filesystem;

constexpr int kStudyRow1 = 215;

std::vector<std::uint8_t> image_file(std::uint8_t version, std::size_t size = kFirmwareFileSize) {
  std::vector<std::uint8_t> bytes(size);
  std::mt19937 random(3);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  bytes[0] = version;
  return bytes;
}

class SplashMenuTest : public q7test::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    hardware_setup = default_setup();
    firmware_state = 0;
    // Studies reaches the file-list program through the program registry.
    register_program(kServiceFileList, run_mastermn_program);
    host::set_debug_sink([this](std::string_view line) { debug.emplace_back(line); });
  }
  void TearDown() override {
    host::set_debug_sink(nullptr);
    close_module_port();
    sim.reset();
    ScreenTest::TearDown();
  }

  std::string data_folder() const { return std::string(text_of(hardware_setup.data_folder)); }
  std::string export_path() const { return std::string(text_of(hardware_setup.export_path_1)); }
  std::vector<std::string> boxes() const {
    std::vector<std::string> out;
    for (const auto& l : debug)
      if (l.starts_with("message_box - ")) out.push_back(l);
    return out;
  }
  bool logged(std::string_view text) const {
    return std::any_of(debug.begin(), debug.end(), [&](const std::string& l) { return l.find(text) != l.npos; });
  }

  // The module on COM1 reporting `version`; romv5.bin of version 5.
  void attach_module(std::uint8_t version, bool silent = false) {
    setup->vascular_module_present = 1;
    setup->vascular_irq = 0;
    setup->vascular_port = 1;
    image = image_file(5);
    root.write("c/studies/romv5.bin", image);
    q7sim::SimOptions o;
    o.version = version;
    o.image_version = 5;
    o.faults.no_answer = silent;
    sim = std::make_unique<q7sim::AttachedModule>(1, o);
    ASSERT_EQ(open_module_port(), 0);
  }

  static bool guarded_rows_on() {
    const ButtonDef* m = main_menu_table();
    return m[0].state == kButtonOn && m[1].state == kButtonOn && m[2].state == kButtonOn && m[3].state == kButtonOn;
  }

  // Dark cell text in the status chip at the top right, between two columns.
  int dark_pixels(int from_column, int to_column) const {
    int dark = 0;
    for (int y = 0; y < 14; ++y)
      for (int x = from_column * 8; x < to_column * 8; ++x) {
        const std::uint32_t p = pixel(x, y);
        if (host::red_of(p) < 120 && host::green_of(p) < 120 && host::blue_of(p) < 120) ++dark;
      }
    return dark;
  }

  // The EXIT picture's red caption.
  int red_pixels(int left, int top, int right, int bottom) const {
    int red = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) {
        const std::uint32_t p = pixel(x, y);
        if (host::red_of(p) > 140 && host::green_of(p) < 100 && host::blue_of(p) < 100) ++red;
      }
    return red;
  }

  std::vector<std::string> debug;
  std::unique_ptr<q7sim::AttachedModule> sim;
  std::vector<std::uint8_t> image;
};

TEST_F(SplashMenuTest, SplashEndsWithItsThreeWays) {
  struct Case {
    const char* what;
    std::function<void(q7test::InputScript&)> act;
    int result;
  };
  const std::vector<Case> cases = {
      {"Exit to Windows", [](q7test::InputScript& s) { s.click(kSplashExitToWindows); }, 1},
      {"the key s", [](q7test::InputScript& s) { s.key('S'); }, 1},
      {"Esc on the hidden row", [](q7test::InputScript& s) { s.key(host::kVkEscape); }, 0},
  };
  for (const Case& c : cases) {
    q7test::InputScript s;
    s.wait_table(splash_table());
    c.act(s);
    EXPECT_EQ(run_splash_menu(), c.result) << c.what;
    EXPECT_SCRIPT_DONE(s) << c.what;
  }
}

TEST_F(SplashMenuTest, UsbDrivePresentGivesTheFoldersOnD) {
  root.write("d/velmtemp", std::string("a file where the folder belongs"));
  q7test::InputScript s;
  s.wait_table(splash_table()).then([this] { save_screen("splash"); }).key(host::kVkEscape);
  EXPECT_EQ(run_splash_menu(), 0);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(data_folder(), "D:\\VELMTEMP\\");
  EXPECT_EQ(export_path(), "D:\\VELMPDF\\");
  EXPECT_TRUE(fs::is_directory(root.file("d/velmtemp")));
  EXPECT_TRUE(fs::is_directory(root.file("d/VELMPDF")));
  EXPECT_TRUE(boxes().empty());
  // The splash picture over the top half, the background below it.
  EXPECT_NE(pixel(320, 100), pixel(320, 300));
}

TEST_F(SplashMenuTest, UsbDriveAbsentAsksRetryOrCancel) {
  fs::remove_all(root.file("d"));
  q7test::InputScript s;
  s.answer_message(kIdRetry)  // still no drive: asked again
      .wait_ms(100)
      .then([this] { root.mkdir("d"); })
      .answer_message(kIdRetry)
      .wait_table(splash_table())
      .key(host::kVkEscape);
  EXPECT_EQ(run_splash_menu(), 0);
  EXPECT_SCRIPT_DONE(s);
  ASSERT_EQ(boxes().size(), 2u);
  EXPECT_EQ(boxes()[0].rfind("message_box - USB Drive not found: Press Cancel to continue with temporary\r", 0), 0u);
  EXPECT_EQ(data_folder(), "D:\\VELMTEMP\\");

  fs::remove_all(root.file("d"));
  q7test::InputScript cancel;
  cancel.answer_message(kIdCancel).wait_table(splash_table()).key(host::kVkEscape);
  EXPECT_EQ(run_splash_menu(), 0);
  EXPECT_SCRIPT_DONE(cancel);
  EXPECT_EQ(data_folder(), "C:\\DATA\\");
  EXPECT_EQ(export_path(), "D:\\");
}

TEST_F(SplashMenuTest, MountPointWithoutAStickIsNoDrive) {
  host::set_setting("drives", "d.mount", "yes");  // d/ is a plain folder, nothing is mounted on it
  q7test::InputScript s;
  s.answer_message(kIdCancel).wait_table(splash_table()).key(host::kVkEscape);
  EXPECT_EQ(run_splash_menu(), 0);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(boxes().size(), 1u);
  EXPECT_EQ(data_folder(), "C:\\DATA\\");
}

TEST_F(SplashMenuTest, StartMenuVariantsSwitchTheExitRows) {
  struct Case {
    int start_menu;
    std::vector<int> rows_on;  // beyond the four guarded rows
    int temp_files_left;
    int import_left, import_right;
    bool shutdown_shown;
  };
  const std::vector<Case> cases = {
      {0, {4, 5, 10}, 457, 342, 454, false}, {1, {10}, 216, 0, 0, false},     {2, {6, 10}, 216, 0, 0, true},
      {3, {7, 10}, 216, 276, 0, true},       {4, {8, 9, 10}, 216, 276, 0, true}, {7, {4, 5, 10}, 457, 342, 454, false},
  };
  for (const Case& c : cases) {
    setup->start_menu = static_cast<std::int8_t>(c.start_menu);
    set_text(hardware_setup.import_control, "C:\\PROGRAMS\\DICOMMWL");
    setup->import_code = 0;
    q7test::InputScript s;
    s.wait_table(splash_table())
        .click(kSplashStudies)
        .wait_table(main_menu_table())
        .wait_ms(50)
        .then([this, c] {
          const ButtonDef* m = main_menu_table();
          EXPECT_TRUE(guarded_rows_on()) << c.start_menu;
          for (int row = 4; row <= 10; ++row) {
            const bool on = std::find(c.rows_on.begin(), c.rows_on.end(), row) != c.rows_on.end();
            EXPECT_EQ(m[row].state, on ? kButtonOn : kButtonOff) << "Start Menu " << c.start_menu << " row " << row;
          }
          EXPECT_EQ(m[kMenuRowTempFiles].left, c.temp_files_left) << c.start_menu;
          EXPECT_EQ(m[kMenuRowImport].left, c.import_left) << c.start_menu;
          EXPECT_EQ(m[kMenuRowImport].right, c.import_right) << c.start_menu;
          // The rows that share the Shutdown rectangle must not erase the one that is on.
          EXPECT_EQ(red_pixels(0, 408, 132, 480) > 20, c.shutdown_shown) << c.start_menu;
          save_screen("main_menu_start_menu_" + std::to_string(c.start_menu));
        })
        .key(host::kVkEscape);
    EXPECT_EQ(run_splash_menu(), 0) << c.start_menu;
    EXPECT_SCRIPT_DONE(s) << c.start_menu;
  }
}

// The EXIT key is drawn as large as it reacts: its picture fills its whole
// rectangle with the caption in the middle of it, a press just beside it does
// nothing, and one just inside it leaves.
TEST_F(SplashMenuTest, TheShutdownKeyIsDrawnAsLargeAsItReacts) {
  setup->start_menu = 2;  // the Shutdown row is on
  const ButtonDef& exit_row = main_menu_table()[6];
  const int width = exit_row.right - exit_row.left + 1;
  const int height = exit_row.bottom - exit_row.top + 1;
  const int middle = (exit_row.top + exit_row.bottom) / 2;
  q7test::InputScript s;
  s.wait_table(splash_table())
      .click(kSplashStudies)
      .wait_table(main_menu_table())
      .wait_ms(50)
      .then([&] {
        ASSERT_EQ(exit_row.state, kButtonOn);
        host::Surface picture;
        ASSERT_TRUE(host::load_bmp(bitmap_path(sized_bitmap_name("glbl_exit_n", width, height)), picture));
        ASSERT_EQ(picture.width(), width);
        ASSERT_EQ(picture.height(), height);
        int differ = 0;
        for (int y = 0; y < height; ++y)
          for (int x = 0; x < width; ++x) differ += pixel(exit_row.left + x, exit_row.top + y) != picture.pixel(x, y);
        EXPECT_EQ(differ, 0) << "the screen shows the picture over the whole rectangle";
        int left = width, right = -1;
        for (int y = exit_row.top; y <= exit_row.bottom; ++y)
          for (int x = exit_row.left; x <= exit_row.right; ++x)
            if (red_pixels(x, y, x + 1, y + 1)) {
              left = std::min(left, x);
              right = std::max(right, x);
            }
        ASSERT_GE(right, left) << "the caption is drawn";
        EXPECT_NEAR((left + right) / 2.0, (exit_row.left + exit_row.right) / 2.0, 4.0);
      })
      .press_point(exit_row.right + 1, middle)
      .hold_ms(100)
      .release()
      .wait_ms(200)
      .then([] { EXPECT_EQ(current_button_table(), main_menu_table()) << "a press beside the key does nothing"; })
      .press_point(exit_row.right, middle)
      .hold_ms(100)
      .release();
  EXPECT_EQ(run_splash_menu(), 0);
  EXPECT_SCRIPT_DONE(s);
}

TEST_F(SplashMenuTest, ImportRowNeedsAnImportControl) {
  setup->start_menu = 3;
  q7test::InputScript s;
  s.wait_table(splash_table())
      .click(kSplashStudies)
      .wait_ms(50)
      .then([] { EXPECT_EQ(main_menu_table()[kMenuRowImport].state, kButtonOff); })
      .key(host::kVkEscape);
  EXPECT_EQ(run_splash_menu(), 0);
  EXPECT_SCRIPT_DONE(s);
}

// The operator is told which file is wrong and how before the program ends with
// its own status; the reason goes to stderr too.
TEST_F(SplashMenuTest, AnUnusableFirmwareImageEndsTheProgramAndSaysWhy) {
  struct Case {
    const char* what;
    std::function<void()> lay;
    const char* said;
  };
  const Case cases[] = {
      {"short", [&] { root.write("c/studies/romv5.bin", image_file(5, 8192)); }, "is 8192 bytes, not 8193."},
      {"long", [&] { root.write("c/studies/romv5.bin", image_file(5, 8194)); }, "is longer than 8193 bytes."},
      {"missing", [] {}, "is missing."},
      {"a folder", [&] { root.mkdir("c/studies/romv5.bin"); }, "is a folder, not a file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(root.file("c/studies/romv5.bin"));
    c.lay();
    setup->vascular_module_present = 1;
    debug.clear();
    q7test::InputScript s;
    s.wait_table(splash_table()).click(kSplashStudies).answer_message(kIdOk);
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_splash_menu(), kSplashCannotGoOn);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_SCRIPT_DONE(s);
    EXPECT_NE(err.find("romv5.bin"), std::string::npos) << err;
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0], std::string("message_box - Error: The module firmware\rc:\\studies\\romv5.bin\r") + c.said +
                              "\rThe program ends.");
    EXPECT_NE(current_button_table(), main_menu_table()) << "the main menu never opened";
  }
}

TEST_F(SplashMenuTest, MainMenuDownloadsTheFirmwareThenStudiesOpensTheStudiesMenu) {
  attach_module(3);
  std::string error;
  std::vector<std::uint8_t> menu_file;
  ASSERT_TRUE(q7gen::menu_from_text(
      "record = menu\nlabel = \"Studies\"\nchildren = 1\nfirst_child = 1\n"
      "record = study\nlabel = \"Carotid Doppler\"\nstudy = \"20\"\n",
      menu_file, error));
  root.write("c/studies/vconfig.mnu", menu_file);

  bool seen_progress = false;
  q7test::InputScript s;
  s.wait_table(splash_table())
      .click(kSplashStudies)
      .wait_table(main_menu_table())
      .wait_ms(3000)
      .then([&] {
        // Mid-download: the rows are off, the state and the block count at the top right.
        EXPECT_FALSE(guarded_rows_on());
        EXPECT_GE(firmware_state, 5);
        EXPECT_LE(firmware_state, 7);
        seen_progress = dark_pixels(77, 80) > 10;
        save_screen("main_menu_downloading");
      })
      .click(kMenuStudies)  // off until the module confirms: nothing happens
      .wait_code(kMenuStudies)
      .then([] { EXPECT_NE(current_background_name(), "stud_bkgd"); })
      .wait_ms(20000)
      .then([&] {
        EXPECT_EQ(firmware_state, kFirmwareConfirmed);
        EXPECT_TRUE(guarded_rows_on());
        save_screen("main_menu_confirmed");
      })
      .click(kMenuStudies)
      .wait_background("stud_bkgd")
      .click(kStudyRow1)
      .answer_message(kIdOk)
      .wait_table(main_menu_table())
      .wait_ms(50)
      .then([] { EXPECT_EQ(current_background_name(), "menu_bkgd"); })
      .key(host::kVkEscape);
  EXPECT_EQ(run_splash_menu(), 0);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_TRUE(seen_progress);
  EXPECT_EQ(sim->module().downloads_completed(), 1);
  const auto& got = sim->module().firmware().image();
  EXPECT_TRUE(std::equal(got.begin(), got.end(), image.end() - 8192, image.end()));
  EXPECT_TRUE(logged("studies menu - study 20 chosen"));
  // The chosen study goes on to a new temporary patient; this root has no study
  // file 20, so setting it up fails after the identification file was written.
  EXPECT_TRUE(logged("message_box - : Error setting up study"));
  const auto id = root.read("d/VELMTEMP/0.1");
  ASSERT_EQ(id.size(), kTestCaptureSize);
  EXPECT_STREQ(reinterpret_cast<const char*>(id.data()), "00000020.sty");
}

TEST_F(SplashMenuTest, SilentModuleKeepsTheMenuLockedAndEscStillLeaves) {
  attach_module(5, true);
  q7test::InputScript s;
  s.wait_table(splash_table())
      .click(kSplashStudies)
      .wait_table(main_menu_table())
      .wait_ms(2000)
      .then([this] {
        EXPECT_EQ(firmware_state, 1);
        EXPECT_FALSE(guarded_rows_on());
        EXPECT_GT(dark_pixels(77, 78), 5);  // the state number
        EXPECT_EQ(main_menu_table()[6].state, kButtonOn);  // drawn as for Start Menu 2
      })
      .key(host::kVkReturn)  // Studies by its key: not while the check runs
      .wait_ms(300)
      .then([] { EXPECT_NE(current_background_name(), "stud_bkgd"); })
      .key(host::kVkEscape);
  EXPECT_EQ(run_splash_menu(), 0);
  EXPECT_SCRIPT_DONE(s);
}

// Stands on the line between the program and the module and presses EXIT at a set
// moment of virtual time. The moment comes while the firmware check reads the
// line, as an operator's press does, not only when the program looks for input.
class PressWhileTheCheckReads : public host::SerialPeer {
 public:
  explicit PressWhileTheCheckReads(host::SerialPeer* module) : module_(module) {}
  void receive_byte(std::uint8_t byte) override {
    press_if_due();
    module_->receive_byte(byte);
  }
  int deliver_byte() override {
    press_if_due();
    return module_->deliver_byte();
  }
  void set_baud(std::uint32_t baud) override { module_->set_baud(baud); }

  std::uint32_t press_at = UINT32_MAX;
  bool by_touch = false;
  std::uint32_t pressed_at = 0;
  int state_then = -1;

 private:
  void press_if_due() {
    if (pressed_at || host::tick_ms() < press_at) return;
    pressed_at = host::tick_ms();
    state_then = firmware_state;
    host::Message down {by_touch ? host::MsgType::LButtonDown : host::MsgType::KeyDown};
    down.vk = host::kVkEscape;
    down.x = 85;  // the Shutdown key, on while the check runs
    down.y = 443;
    host::Message up = down;
    up.type = by_touch ? host::MsgType::LButtonUp : host::MsgType::KeyUp;
    host::headless::push(down);
    host::headless::push(up);
  }
  host::SerialPeer* module_;
};

// A module newer than the image, or one that never answers, keeps the check going
// round for good, with waits of 200 ms on the line; EXIT, by touch or by key, must
// act within a pass of the menu whatever step the check is in.
TEST_F(SplashMenuTest, ExitActsAtOnceWhileTheCheckRuns) {
  struct Case {
    const char* module;
    bool silent;
    int after_ms;
    bool by_touch;
  };
  const Case cases[] = {{"newer", false, 30, false}, {"newer", false, 120, true}, {"newer", false, 290, false},
                        {"newer", false, 410, true},  {"silent", true, 50, true},   {"silent", true, 260, false}};
  std::set<int> states;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.module) + " module, " + std::to_string(c.after_ms) + " ms");
    setup->vascular_module_present = 1;
    setup->vascular_irq = 0;
    setup->vascular_port = 1;
    root.write("c/studies/romv5.bin", image_file(5));
    q7sim::SimOptions o;
    o.version = 7;
    o.image_version = 5;
    o.faults.no_answer = c.silent;
    sim = std::make_unique<q7sim::AttachedModule>(1, o);
    PressWhileTheCheckReads line(host::serial_peer(1));
    line.by_touch = c.by_touch;
    host::attach_serial_peer(1, &line);
    ASSERT_EQ(open_module_port(), 0);
    q7test::InputScript s;
    s.wait_table(splash_table()).click(kSplashStudies).wait_table(main_menu_table()).then([&] {
      line.press_at = host::tick_ms() + static_cast<std::uint32_t>(c.after_ms);
    });
    EXPECT_EQ(run_splash_menu(), 0);
    const std::uint32_t acted_at = host::tick_ms();
    EXPECT_SCRIPT_DONE(s);
    close_module_port();
    host::attach_serial_peer(1, nullptr);
    sim.reset();
    ASSERT_NE(line.pressed_at, 0u) << "the press was never made";
    EXPECT_NE(firmware_state, kFirmwareConfirmed);
    EXPECT_LE(acted_at - line.pressed_at, 3u) << "pressed in state " << line.state_then;
    states.insert(line.state_then);
  }
  EXPECT_TRUE(states.count(1)) << "a press while a query waits for its answer";
  EXPECT_TRUE(states.count(2)) << "a press while the check waits for a quiet line";
}

TEST_F(SplashMenuTest, SetupOpensTheOptionsScreenAndExitSystemEndsTheRun) {
  q7test::InputScript s;
  s.wait_table(splash_table())
      .click(kSplashStudies)
      .wait_table(main_menu_table())
      .wait_ms(50)
      .click(kMenuSetup)
      .wait_table(options_buttons)
      .click(kOptCancel)
      .wait_table(main_menu_table())
      .click(kMenuSetup)
      .wait_table(options_buttons)
      .click(kOptUnlock)
      .click(kOptUnlock)
      .click(kOptUnlock)
      .wait_table(setup_menu_buttons)
      .click(kSetupDiagnostics)
      .wait_table(diagnostics_buttons)
      .click(kDiagExitSystem);
  EXPECT_EQ(run_splash_menu(), 0);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_TRUE(boxes().empty());
}

TEST_F(SplashMenuTest, ShutdownToSplashAsksAboutTemporaryFilesOnC) {
  setup->start_menu = 4;
  fs::remove_all(root.file("d"));  // no USB drive: the data folder stays on C:
  root.write("c/data/1.PDF", std::string("page"));
  q7test::InputScript s;
  s.answer_message(kIdCancel)
      .wait_table(splash_table())
      .click(kSplashStudies)
      .wait_table(main_menu_table())
      .wait_ms(50)
      .click(kMenuShutdownToSplash)
      .answer_message(kIdCancel)  // keeps the menu
      .wait_ms(50)
      .then([this] { EXPECT_TRUE(root.exists("c/data/1.PDF")); })
      .click(kMenuShutdownToSplash)
      .answer_message(kIdOk)
      .answer_message(kIdCancel)  // the splash screen again, still without D:
      .wait_table(splash_table())
      .key(host::kVkEscape);
  EXPECT_EQ(run_splash_menu(), 0);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_FALSE(root.exists("c/data/1.PDF"));
  const auto b = boxes();
  ASSERT_EQ(b.size(), 4u);
  EXPECT_EQ(b[1].rfind("message_box - Exit with Temp. Files: Exiting will delete Temporary Files.", 0), 0u);
}

TEST_F(SplashMenuTest, AutomaticWorklistQueryRunsOnceAfterTheCheck) {
  set_text(hardware_setup.import_control, "C:\\PROGRAMS\\DICOMMWL");
  setup->import_code = 4;
  int panels = 0;
  q7test::InputScript s;
  s.wait_table(splash_table())
      .click(kSplashStudies)
      .wait_code(0)  // the query failed: "ERR running import control." with its OK
      .then([&] {
        ++panels;
        EXPECT_EQ(pixel(20, 240), host::rgb(77, 77, 77));
        save_screen("main_menu_import_error");
      })
      .click(0)
      .wait_table(main_menu_table())
      .wait_ms(200)
      .then([] { EXPECT_EQ(current_background_name(), "menu_bkgd"); })
      .key(host::kVkEscape);
  EXPECT_EQ(run_splash_menu(), 0);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_EQ(panels, 1);
}

// The import error's one-row table has no Esc row: a window closed while the panel
// is up must still end the panel and the menu, not wait for an OK that never comes.
TEST_F(SplashMenuTest, ClosingTheWindowLeavesTheImportErrorPanel) {
  set_text(hardware_setup.import_control, "C:\\PROGRAMS\\DICOMMWL");
  setup->import_code = 4;
  bool panel_shown = false;
  q7test::InputScript s;
  s.wait_table(splash_table())
      .click(kSplashStudies)
      .wait_code(0)
      .then([&] { panel_shown = pixel(20, 240) == host::rgb(77, 77, 77); })
      .close_window();
  EXPECT_EQ(run_splash_menu(), 0);
  EXPECT_SCRIPT_DONE(s);
  EXPECT_TRUE(panel_shown);
  EXPECT_FALSE(is_running());
}

TEST_F(SplashMenuTest, HiddenKeyTogglesFullScreen) {
  q7test::InputScript s;
  s.wait_table(splash_table())
      .click(kSplashStudies)
      .wait_ms(50)
      .key('M')
      .wait_ms(50)
      .then([] { EXPECT_EQ(full_screen, 1); })
      .key('M')
      .wait_ms(50)
      .then([] { EXPECT_EQ(full_screen, 0); })
      .key(host::kVkEscape);
  EXPECT_EQ(run_splash_menu(), 0);
  EXPECT_SCRIPT_DONE(s);
}

}  // namespace
