/*
 * Each test builds a typed header or step record, turns it into raw bytes with to_study_record,
 * runs one function on those bytes, and checks the answer or reads the fields back with record_as.
 * Together they pin down the checksum, the cap on the step count, the padded file name, the
 * conversion of legacy steps, the range checks before settings are used, the choice between a
 * record's setting and a kept one, and the side and site text. Most tests are tables whose first
 * column or input value is printed on failure. No state passes from one test to another.
 */
#include "records/study_file.h"

#include <gtest/gtest.h>

#include <string>

#include "kit/fixed_text.h"

namespace {

// The size of 300 covers the 298 summed bytes plus the two checksum bytes at 298 and 299.
StudyRecord header_with_count(std::int16_t count) {
  StudyHeaderRecord h {};
  h.step_count = count;
  h.record_size = 300;
  return to_study_record(h);
}

TEST(StudyRecordChecksum, SumsUnsignedBytesAndWraps) {
  StudyRecord r {};
  for (std::size_t i = 0; i < 298; ++i) r.bytes[i] = 0xFF;  // 298 x 255 = 75990 -> 75990 - 65536
  // The expected sum is 10454. Bytes read as signed would count as -1 each and give -298, or 65238
  // in 16 bits, so this also proves the unsigned reading.
  EXPECT_EQ(study_record_sum(r.bytes), 75990 - 65536);
  r.bytes[298] = 0x12;  // the checksum bytes themselves are not summed
  r.bytes[299] = 0x34;
  EXPECT_EQ(study_record_sum(r.bytes), 75990 - 65536);
}

TEST(StudyRecordChecksum, SealedRecordChecksAndAnyChangedByteFails) {
  DopplerStepRecord d {};
  d.type = 6;
  d.mark = 1;
  d.gain = 5;
  StudyRecord r = to_study_record(d);
  // Sealing comes after the last field is set, because a later change to the bytes would no longer
  // match the stored sum.
  seal_study_record(r);
  EXPECT_EQ(check_study_record(r), 0);
  // Bytes 0 and 297 are the ends of the summed range; 298 and 299 are the stored checksum, so
  // damage there must be noticed too.
  for (std::size_t at : {0u, 41u, 200u, 297u, 298u, 299u}) {
    StudyRecord bad = r;
    // Flipping the lowest bit moves the sum or the stored checksum by a small amount, so the
    // 16-bit wrap cannot hide the change.
    bad.bytes[at] ^= 0x01;
    EXPECT_EQ(check_study_record(bad), 1) << "byte " << at;
  }
}

TEST(StudyHeader, StepCountIsCappedAsTheReadersCapIt) {
  struct Case {
    std::int16_t stored;
    int taken;
  };
  // The taken count stays within 0 to 200: 201 becomes 200, and a negative count means no steps.
  // The last values on each side are the limits of the 16-bit field.
  for (const Case c : {Case {0, 0}, Case {12, 12}, Case {200, 200}, Case {201, 200}, Case {32767, 200},
                       Case {-1, 0}, Case {-32768, 0}})
    EXPECT_EQ(study_step_count(header_with_count(c.stored)), c.taken) << c.stored;
}

TEST(StudyFileName, PadsTheNumberToEightDigitsAndRefusesWhatDoesNotFit) {
  struct Case {
    const char* number;
    const char* name;  // null: refused
  };
  // Only one to eight digits are accepted. Eight digits need no padding, a ninth is refused rather
  // than cut off, and signs, letters and path characters are refused as well.
  const Case cases[] = {
      {"12", "00000012.sty"},     {"0", "00000000.sty"},   {"12345678", "12345678.sty"},
      {"123456789", nullptr},     {"", nullptr},           {"12a", nullptr},
      {"-5", nullptr},            {"..\\1", nullptr},
  };
  for (const Case& c : cases) {
    char out[kStudyNameSize];
    // The filler makes sure that the terminator, and the empty string after a refusal, are written
    // by the call and were not there before.
    std::memset(out, 'x', sizeof out);
    const bool ok = study_file_name(out, c.number);
    EXPECT_EQ(ok, c.name != nullptr) << c.number;
    EXPECT_STREQ(out, c.name ? c.name : "") << c.number;
    // Eight digits and ".sty" take indices 0 to 11, so the terminator belongs at 12. This must
    // hold after a refusal too, so clearing just the first byte would not be enough.
    EXPECT_EQ(out[12], '\0');
  }
}

TEST(LegacyStepRecord, Probe18WithGain4RunsAsProbe15WithGain7) {
  DopplerStepRecord d {};
  d.probe = 18;
  d.gain = 4;
  d.gain_scale = 3;
  d.legacy = 1;
  StudyRecord r = to_study_record(d);
  // The fix works in place on the raw bytes. Without a second argument it uses the DOPPLER field
  // offsets.
  fix_legacy_step_record(r.bytes);
  const auto fixed = record_as<DopplerStepRecord>(r);
  // Probe 18 drops by 3 to 15, gain 4 rises by 3 to 7, and gain kind 3 becomes 1. Clearing the
  // legacy byte keeps a second pass from shifting the values again.
  EXPECT_EQ(fixed.probe, 15);
  EXPECT_EQ(fixed.gain, 7);
  EXPECT_EQ(fixed.gain_scale, 1);
  EXPECT_EQ(fixed.legacy, 0);
}

TEST(LegacyStepRecord, GainAndProbeTable) {
  struct Case {
    std::int8_t probe, gain;
    std::int8_t fixed_probe, fixed_gain;
  };
  // Gains 0, 2, 4 and 6 go up by 3, while the other gains tried here (1, 10 and -3) become 10.
  // Probes 18 and 19 drop by 3; 15, 16 and 17 stay.
  const Case cases[] = {{18, 0, 15, 3}, {19, 2, 16, 5},  {16, 4, 16, 7},  {15, 6, 15, 9},
                        {19, 1, 16, 10}, {18, 10, 15, 10}, {17, -3, 17, 10}};
  for (const Case& c : cases) {
    DopplerStepRecord d {};
    d.probe = c.probe;
    d.gain = c.gain;
    d.gain_scale = 2;
    // Bit 0 marks the record as legacy. Bit 7 is set as well to show that the whole byte is
    // cleared, not just the mark.
    d.legacy = 0x81;
    StudyRecord r = to_study_record(d);
    fix_legacy_step_record(r.bytes);
    const auto f = record_as<DopplerStepRecord>(r);
    EXPECT_EQ(f.probe, c.fixed_probe) << int(c.probe);
    EXPECT_EQ(f.gain, c.fixed_gain) << int(c.gain);
    EXPECT_EQ(f.gain_scale, 2);  // only kind 3 changes
    EXPECT_EQ(f.legacy, 0);
  }
}

TEST(LegacyStepRecord, WithoutTheLegacyBitNothingChanges) {
  DopplerStepRecord d {};
  d.probe = 18;
  d.gain = 4;
  d.gain_scale = 3;
  // Bit 1 alone is not the legacy mark, so probe 18 and gain 4 must stay although they are values
  // the fix would otherwise convert.
  d.legacy = 0x02;
  StudyRecord r = to_study_record(d);
  const StudyRecord before = r;
  fix_legacy_step_record(r.bytes);
  // Comparing the whole record also catches a write to a byte that no field check would look at.
  EXPECT_EQ(std::memcmp(r.bytes, before.bytes, sizeof r.bytes), 0);
}

TEST(LegacyStepRecord, SinglePressureRecordsAreFixedAtTheirOwnOffsets) {
  OnePresStepRecord p {};
  p.probe = 18;
  p.gain = 2;
  p.gain_scale = 3;
  p.legacy = 1;
  p.inflate_mode = 18;  // byte 40, where a DOPPLER record keeps its gain flags: untouched
  StudyRecord r = to_study_record(p);
  // The offsets are passed in because this layout keeps probe, gain and legacy mark elsewhere;
  // with the default ones the fix would change unrelated bytes.
  fix_legacy_step_record(r.bytes, kOnePresLegacyFields);
  const auto f = record_as<OnePresStepRecord>(r);
  EXPECT_EQ(f.probe, 15);
  EXPECT_EQ(f.gain, 5);
  EXPECT_EQ(f.gain_scale, 1);
  EXPECT_EQ(f.legacy, 0);
  EXPECT_EQ(f.inflate_mode, 18);
}

// A record that passes the range check as it stands, so a test that changes one field knows which
// field caused a refusal.
DopplerStepRecord plain_doppler() {
  DopplerStepRecord d {};
  d.type = 6;
  d.mark = 1;
  d.gain = 5;
  d.sweep_rate = 4;
  d.baseline = 128;
  d.volume = 5;
  d.trace_width = 296;
  return d;
}

TEST(StepSettings, DopplerValuesOutsideTheirTablesAreRefused) {
  struct Case {
    const char* what;
    // A lambda without captures converts to this plain function pointer, which lets each row carry
    // its own change.
    void (*change)(DopplerStepRecord&);
    bool ok;
  };
  // The rows sit on the edges where they can: gain 10 is taken, baseline runs from 0 to 255, and
  // widths 8 and 296 pass while 0 and 297 fail. Sweep 4 comes from the plain record, so 5 is the
  // first one refused.
  const Case cases[] = {
      {"plain", [](DopplerStepRecord&) {}, true},
      {"gain 10", [](DopplerStepRecord& d) { d.gain = 10; }, true},
      {"gain 50", [](DopplerStepRecord& d) { d.gain = 50; }, false},
      {"gain -1", [](DopplerStepRecord& d) { d.gain = -1; }, false},
      {"sweep 5", [](DopplerStepRecord& d) { d.sweep_rate = 5; }, false},
      {"baseline 256", [](DopplerStepRecord& d) { d.baseline = 256; }, false},
      {"baseline 0", [](DopplerStepRecord& d) { d.baseline = 0; }, true},
      {"volume 11", [](DopplerStepRecord& d) { d.volume = 11; }, false},
      {"width 8", [](DopplerStepRecord& d) { d.trace_width = 8; }, true},
      {"width 0", [](DopplerStepRecord& d) { d.trace_width = 0; }, false},
      {"width 297", [](DopplerStepRecord& d) { d.trace_width = 297; }, false},
  };
  for (const Case& c : cases) {
    DopplerStepRecord d = plain_doppler();
    c.change(d);
    const StudyRecord r = to_study_record(d);
    // The program number selects the layout, and the span holds just the first 204 bytes, as a
    // read of that length would deliver.
    EXPECT_EQ(step_settings_in_range(6, {r.bytes, 204}), c.ok) << c.what;
  }
}

TEST(StepSettings, EachProgramIsCheckedAtItsOwnOffsets) {
  DualPvrStepRecord pvr {};
  pvr.gain = 5;
  pvr.sweep_rate = 4;
  pvr.baseline = 40;
  pvr.trace_width = 296;
  pvr.filter_code = 3;
  StudyRecord r = to_study_record(pvr);
  EXPECT_TRUE(step_settings_in_range(1, {r.bytes, 213}));
  pvr.filter_code = 16;  // would spill into the other side's half of command 208
  // The raw record is a copy, so it has to be built again after a field changes.
  r = to_study_record(pvr);
  EXPECT_FALSE(step_settings_in_range(1, {r.bytes, 213}));

  OnePresStepRecord one {};
  one.gain = 5;
  one.sweep_rate = 2;
  one.baseline = 128;
  // Gain, sweep and baseline are the values that pass in the single-pressure table below, which
  // leaves volume 12 as the reason for the refusal.
  one.volume = 12;
  r = to_study_record(one);
  EXPECT_FALSE(step_settings_in_range(2, {r.bytes, 66}));
  // TIMER and LINEEDIT send nothing from their records.
  EXPECT_TRUE(step_settings_in_range(16, {r.bytes, 288}));
  // A read too short to hold the values is refused rather than read past.
  DopplerStepRecord d = plain_doppler();
  r = to_study_record(d);
  // A 40-byte read ends at byte 39, before the gain flags at byte 40. The record itself is valid,
  // so its length alone causes the refusal.
  EXPECT_FALSE(step_settings_in_range(6, {r.bytes, 40}));
}

// The single-pressure step sends its two cuff targets and its pressure limit as
// one value byte each: 300 would reach the module as 44.
TEST(StepSettings, SinglePressureTargetsAndLimitMustFitOneByte) {
  struct Case {
    const char* what;
    void (*change)(OnePresStepRecord&);
    const char* problem;  // "" when the record is taken
  };
  const Case cases[] = {
      {"plain", [](OnePresStepRecord&) {}, ""},
      {"targets 0 and 255, limit 255",
       [](OnePresStepRecord& r) {
         // The three values sit on the ends of what one unsigned byte can hold, 0 and 255.
         r.inflate_target = 255;
         r.deflate_target = 0;
         r.pressure_limit = 255;
       },
       ""},
      {"inflate target 300", [](OnePresStepRecord& r) { r.inflate_target = 300; }, "cuff target 300"},
      {"inflate target -1", [](OnePresStepRecord& r) { r.inflate_target = -1; }, "cuff target -1"},
      {"deflate target 256", [](OnePresStepRecord& r) { r.deflate_target = 256; }, "cuff target 256"},
      {"pressure limit 256", [](OnePresStepRecord& r) { r.pressure_limit = 256; }, "pressure limit 256"},
      {"pressure limit -5", [](OnePresStepRecord& r) { r.pressure_limit = -5; }, "pressure limit -5"},
  };
  for (const Case& c : cases) {
    OnePresStepRecord one {};
    one.type = 2;
    one.mark = 1;
    one.gain = 5;
    one.sweep_rate = 2;
    one.baseline = 128;
    one.volume = 5;
    one.inflate_target = 180;
    one.deflate_target = 20;
    one.pressure_limit = 250;
    c.change(one);
    const StudyRecord r = to_study_record(one);
    // The text carries the value as stored, sign included, so -1 is reported as -1 and not as the
    // 255 it would become in one byte.
    EXPECT_EQ(step_setting_problem(2, {r.bytes, 66}), c.problem) << c.what;
    // Both functions must agree: an empty problem text means the settings are in range.
    EXPECT_EQ(step_settings_in_range(2, {r.bytes, 66}), *c.problem == '\0') << c.what;
  }
}

TEST(SettingGroups, RecordValueWhenNotKeptOrForcedElseTheKeptValue) {
  struct Case {
    const char* what;
    std::uint8_t flags;
    int kept;
    int expected;
  };
  // The record's own value is 3 in each row, so a result of 3 means the record won. A kept value
  // of -1 means nothing has been kept yet, which is why a kept 0 has to win over the record.
  const Case cases[] = {
      {"first step of a run", 0, -1, 3},
      {"inherited", 0, 8, 8},
      {"forced by bit 1", kSettingFromRecord, 8, 3},
      {"locked alone does not force", kSettingLocked, 8, 8},
      {"locked and forced", kSettingLocked | kSettingFromRecord, 8, 3},
      {"kept 0 is a value", 0, 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(start_setting<std::int16_t>(c.flags, std::int8_t {3}, c.kept), c.expected) << c.what;
  // 0x05 has bit 0 set and 0x06 does not; both have bit 2, so only bit 0 decides.
  EXPECT_TRUE(setting_locked(0x05));
  EXPECT_FALSE(setting_locked(0x06));
}

TEST(StepRecordText, SideAndSiteIsBytes2To30UpToTheFirstNul) {
  DopplerStepRecord d {};
  // These six characters fill the side field without a terminator, so the text runs straight on
  // into the site.
  std::memcpy(d.side, "RIGHT ", 6);
  set_text(d.site, "Common Carotid");
  EXPECT_EQ(step_side_and_site(to_study_record(d)), "RIGHT Common Carotid");
  std::memset(d.site, 'x', sizeof d.site);  // no NUL: 29 characters
  // With no NUL to stop at, the field length ends the text: 6 + 23 = 29 characters, and the byte
  // after the site is not taken.
  EXPECT_EQ(step_side_and_site(to_study_record(d)), "RIGHT " + std::string(23, 'x'));
}

}  // namespace
