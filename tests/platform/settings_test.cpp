/*
 * Checks how settings are looked up: an environment variable comes before the entry in host.ini,
 * and the caller's default is used when there is none. The tests write host.ini into a fresh root
 * and reload before asking.
 */
#include "platform/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/temp_root.h"

namespace {

TEST(Settings, ReadsHostIniWithoutRegardToCase) {
  q7test::TempRoot root;
  root.write("host.ini", "[Drives]\nD = /mnt/usb\n[com]\n1 = /dev/pts/7\n[registry]\npage.left = 300\n");
  host::reload_settings();
  EXPECT_EQ(host::setting_or("drives", "d", "-"), "/mnt/usb");
  EXPECT_EQ(host::setting_or("COM", "1", "-"), "/dev/pts/7");
  EXPECT_EQ(host::setting_int("registry", "page.left", 250), 300);
  EXPECT_EQ(host::setting_int("registry", "page.top", 250), 250);
  // Without a default, a missing entry comes back as an empty optional.
  EXPECT_FALSE(host::setting("com", "2").has_value());
}

TEST(Settings, EnvironmentOverridesOneEntry) {
  q7test::TempRoot root;
  root.write("host.ini", "[com]\n1 = /dev/ttyS0\n2 = /dev/ttyS1\n");
  host::reload_settings();
  EXPECT_EQ(host::setting_env_name("com", "1"), "Q7_COM_1");
  // The variable's name is in upper case, with the dot turned into an underscore.
  EXPECT_EQ(host::setting_env_name("registry", "page.left"), "Q7_REGISTRY_PAGE_LEFT");
  ::setenv("Q7_COM_1", "/dev/pts/3", 1);
  EXPECT_EQ(host::setting_or("com", "1", ""), "/dev/pts/3");
  EXPECT_EQ(host::setting_or("com", "2", ""), "/dev/ttyS1");
  ::unsetenv("Q7_COM_1");
}

TEST(Settings, BadNumberFallsBack) {
  q7test::TempRoot root;
  root.write("host.ini", "[registry]\nprint.scalex = ten\n");
  host::reload_settings();
  // An entry that is present but not a number gives the default.
  EXPECT_EQ(host::setting_int("registry", "print.scalex", 10000), 10000);
}

}  // namespace
