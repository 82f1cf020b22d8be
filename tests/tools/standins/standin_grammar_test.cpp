// The menu builder stand-in's grammar: what the options screen sends passes, and
// each way of getting it wrong is refused.
#include <gtest/gtest.h>

#include <string>

#include "tools/standins/daxomnu_text.h"

namespace {

TEST(DaxomnuGrammar, TakesTheOptionTextsAndRefusesEachFault) {
  const struct {
    std::string text;
    bool ok;
  } cases[] = {
      {"1 0 0 0 0 0 0 0 0 0 \"NAME\"", true},
      {"6 1.25 0.97 0.96 0.75 0.74 0.50 0 0 0 \"St. Mary's  Vein Lab\"", true},
      {"8 1.30 0.90 0.89 0.70 0.69 0.40 0 0 0 \"\"", true},
      {"9 0 0 0 0 0 0 0 0 0 \"NAME\"", false},                      // page count past 8
      {"0 0 0 0 0 0 0 0 0 0 \"NAME\"", false},                      // nor below 1
      {"1 0 0 0 0 0 0 0 0 \"NAME\"", false},                        // eight thresholds
      {"1 1.25 0.90 0.89 0.70 0.69 0.40 0 0 0 \"NAME\"", false},    // charts mixed
      {"1 0 0 0 0 0 0 0 0 0 NAME", false},                          // no quotes
      {"1 0 0 0 0 0 0 0 0 0 \"NA\"ME\"", false},                    // a quote inside
      {"1 0 0 0 0 0 0 0 0 0 \"NAME\" ", false},                     // something after
      {"1 0 0 0 0 0 0 0 0 0 \"" + std::string(31, 'x') + "\"", false},  // longer than the field
      {"1  0 0 0 0 0 0 0 0 0 \"NAME\"", false},                     // two blanks
  };
  for (const auto& c : cases) EXPECT_EQ(check_daxomnu_text(c.text), c.ok) << c.text;
}

}  // namespace
