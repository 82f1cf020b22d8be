// The export's working header against the page IPROC builds, for every sample
// study with its sample patient: each panel and pressure entry the export lays
// is the page's, column for column (labels aside: the export lays none), so the
// variables later formulas read are measured on the same samples.
#include <gtest/gtest.h>

#include <vector>

#include "exchange/frame/patient_walk.h"
#include "tests/pages/builder/iproc_fixture.h"
#include "tests/support/demo_samples.h"

namespace iproc_test {
namespace {

struct Sample {
  int study;
  const char* patient_file;
  int patient;
};

constexpr Sample kSamples[] = {
    {10, "abi.txt", 3},          {11, "segmental_pressures.txt", 4}, {12, "segmental_pvr.txt", 2},
    {13, "toe_finger.txt", 5},   {14, "le_arterial.txt", 6},         {20, "carotid.txt", 1},
    {30, "venous_refill.txt", 7}, {31, "venous_outflow.txt", 8},     {40, "treadmill.txt", 9},
};

// The panel flags a spectral Doppler trace adds on the page only.
constexpr std::uint8_t kSpectralFlags = kPanelWaveOverSpectrum | kPanelEnvelopes | kPanelSpectralLevels |
                                        kPanelGreyLevels;

class SampleEquivalence : public IprocTest {
 protected:
  void write_sample(const Sample& s) {
    ASSERT_NO_FATAL_FAILURE(q7test::write_demo_study(root, s.study));
    ASSERT_NO_FATAL_FAILURE(q7test::write_demo_patient(root, s.patient_file));
  }

  // Sample s through DELIMEX's per-patient walk, its patient's files alone in c/data.
  void export_sample(const Sample& s, ExportWork& work) {
    clear_data();
    ASSERT_NO_FATAL_FAILURE(write_sample(s));
    ExportCall call;
    call.patient = s.patient;
    call.patient_text = std::to_string(s.patient);
    begin_export_work(work, call, kDelimexRecord);
    ASSERT_EQ(export_patient_phase(work, kDelimexHooks), 0);
  }
};

TEST_F(SampleEquivalence, TheExportLaysWhatThePageShows) {
  root.mkdir("c/temp");
  for (const Sample& s : kSamples) {
    SCOPED_TRACE(s.patient_file);
    std::filesystem::remove(root.file("c/temp/DELIMDB"));
    ExportWork work;
    ASSERT_NO_FATAL_FAILURE(export_sample(s, work));
    ASSERT_EQ(iproc(work.call.patient_text), 0);
    PageHeader page {};
    page_header_from_bytes(data(work.call.patient_text + ".PDF"), page);

    int panels = 0, entries = 0;
    for (int k = 0; k < kPagePanels; ++k) {
      const PagePanel& e = work.header.panels[k];
      const PagePanel& p = page.panels[k];
      SCOPED_TRACE(k);
      EXPECT_EQ(+e.x, +p.x);
      EXPECT_EQ(+e.y, +p.y);
      EXPECT_EQ(+e.first_column, +p.first_column);
      EXPECT_EQ(+e.columns, +p.columns);
      EXPECT_EQ(+e.baseline, +p.baseline);
      EXPECT_EQ(+e.flags, p.flags & ~kSpectralFlags);
      EXPECT_EQ(+e.mark1, +p.mark1);
      EXPECT_EQ(+e.mark2, +p.mark2);
      if (p.columns > 0) ++panels;
    }
    for (int c = 0; c < kPageColumns; ++c)
      ASSERT_EQ(+work.header.columns[c], page.columns[c]) << "column " << c;
    for (std::size_t b = 0; b < kPageOverflowSize; ++b)
      ASSERT_EQ(+work.header.overflow[b], page.overflow[b]) << "overflow byte " << b;
    for (int k = 0; k < kPagePressures; ++k) {
      const PagePressureEntry& e = work.header.pressures[k];
      const PagePressureEntry& p = page.pressures[k];
      SCOPED_TRACE(k);
      EXPECT_EQ(+e.x, +p.x);
      EXPECT_EQ(+e.y, +p.y);
      EXPECT_EQ(+e.flags, +p.flags);
      EXPECT_EQ(std::string(text_of(e.value)), std::string(text_of(p.value)));
      if (p.x != 0 || p.y != 0) ++entries;
    }
    EXPECT_GT(panels + entries, 0) << "the sample measures something";
  }
}

// The sample studies' export bytes: the ABI page's pressures land in the fields
// the sample templates read, the carotid's Doppler summaries in 77 and 79.
TEST_F(SampleEquivalence, TheSampleStudiesExportTheirResultsToTheTemplatesFields) {
  root.mkdir("c/temp");
  for (const Sample& s : {kSamples[0], kSamples[5]}) {
    ExportWork work;
    ASSERT_NO_FATAL_FAILURE(export_sample(s, work));
    const ExportRecord& r = work.record_out;
    EXPECT_EQ(r.selection(0), '0');
    EXPECT_EQ(r.selection(1), '1');
    if (s.study == 10) {
      // Steps 1..6: right and left brachial, right PT and DP, left PT and DP.
      const int fields[] = {128, 135, 133, 134, 140, 141};
      const char letters[] = {'A', 'B', 'C', 'D', 'E', 'F'};
      for (int i = 0; i < 6; ++i) {
        const std::string value(text_of(work.header.pressures[letters[i] - 'A'].value));
        EXPECT_EQ(std::string(slot_string(r.slot(fields[i]), 1)), value.substr(value.find_first_not_of(' ')))
            << fields[i];
      }
    } else {
      EXPECT_EQ(r.selection(2), '2');
      for (int f : {77, 79}) {
        EXPECT_FALSE(slot_string(r.slot(f), 1).empty()) << f;
        EXPECT_EQ(slot_string(r.slot(f), 7), (f == 77 ? "4." : "8.") + work.call.patient_text)
            << "the last step's test";
      }
    }
  }
}

// Every sample study selects the patient and result templates, and its results
// land in exactly the fields the result template reads for it: pressures by
// value, waveforms by their summary.
TEST_F(SampleEquivalence, EverySampleStudyFillsItsOwnResultFields) {
  struct Case {
    int sample;
    std::vector<int> fields;
  } cases[] = {
      {0, {128, 133, 134, 135, 140, 141}},
      {1, {128, 129, 130, 131, 132, 135, 136, 137, 138, 139}},
      {2, {34, 36, 37, 38, 39, 41, 42, 43}},
      {3, {24, 29, 65, 70, 128, 135, 142, 147, 161, 166}},
      {4, {14, 15, 16, 17, 18, 19, 20, 21, 22, 23}},
      {5, {77, 79}},
      {6, {81, 83}},
      {7, {54, 59}},
  };
  root.mkdir("c/temp");
  for (const Case& c : cases) {
    const Sample& s = kSamples[c.sample];
    SCOPED_TRACE(s.patient_file);
    ExportWork work;
    ASSERT_NO_FATAL_FAILURE(export_sample(s, work));
    const ExportRecord& r = work.record_out;
    EXPECT_EQ(r.selection(0), '0');
    EXPECT_EQ(r.selection(1), '1');
    std::vector<int> filled;
    for (int f = 1; f < 200; ++f)
      if (!slot_empty(r.slot(f))) filled.push_back(f);
    EXPECT_EQ(filled, c.fields);
    for (int f : c.fields) EXPECT_FALSE(slot_string(r.slot(f), f >= 128 ? 1 : 3).empty()) << f;
  }
}

}  // namespace
}  // namespace iproc_test
